// Which archives retention removes, by the dates in their headers.
#include <gtest/gtest.h>

#include <algorithm>

#include "cli/server/retention.h"

namespace {

// Dates count in days, so kNow - 1 is one day earlier and kNow + 2000 lies 2000 days ahead; each
// entry's age in days is the number subtracted.
constexpr TDateTime kNow = 46000.5;  // a day in 2025, noon

// Sorting lets every expected list be written in name order, whatever order ArchivesBeyondPolicy
// returns its entries in.
std::vector<std::string> Paths(const std::vector<TArchiveEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.path);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Retention, RemovesWhatNoRuleKeeps) {
  // "new" is the archive just written; the others are named so that name order and date order
  // disagree.
  const std::vector<TArchiveEntry> folder = {
      {"new", kNow, 1}, {"a", kNow - 1, 1}, {"z", kNow - 40, 1}, {"m", kNow - 10, 1}};
  struct Case {
    std::string name;
    TRetentionPolicy policy;
    std::vector<std::string> removed;
  };
  // A policy is {newest count, age in days}. By date the order is new, a, m, z, so "newest two"
  // keeps new and a and removes m and z: the new archive takes one of the places. With {1, 5},
  // count keeps new and age keeps a (one day old), so an archive goes only when neither rule keeps
  // it.
  const std::vector<Case> cases = {
      {"no rule", {}, {}},
      {"newest two", {2, std::nullopt}, {"m", "z"}},
      {"newest one", {1, std::nullopt}, {"a", "m", "z"}},
      {"more than there are", {10, std::nullopt}, {}},
      {"within 30 days", {std::nullopt, 30}, {"z"}},
      {"within 5 days", {std::nullopt, 5}, {"m", "z"}},
      {"either rule keeps", {1, 5}, {"m", "z"}},
      {"count keeps what age would remove", {3, 5}, {"z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SCOPED_TRACE above names the failing case in the message, since all cases share this one
    // assertion.
    EXPECT_EQ(Paths(ArchivesBeyondPolicy(folder, "new", c.policy, kNow)), c.removed);
  }
}

// new is 400 days old, yet it is never removed. With a count of one it still fills that place, so
// b and c both go. With a count of two, b (2 days) joins it and only c goes. With one day of age,
// b and c are past the limit.
TEST(Retention, NeverRemovesTheNewArchiveWhateverItsDate) {
  // A clock set back: the new archive carries the oldest date of all.
  const std::vector<TArchiveEntry> folder = {
      {"new", kNow - 400, 1}, {"b", kNow - 2, 1}, {"c", kNow - 3, 1}};
  EXPECT_EQ(Paths(ArchivesBeyondPolicy(folder, "new", {1, std::nullopt}, kNow)),
            (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(Paths(ArchivesBeyondPolicy(folder, "new", {2, std::nullopt}, kNow)),
            std::vector<std::string>{"c"});
  EXPECT_EQ(Paths(ArchivesBeyondPolicy(folder, "new", {std::nullopt, 1}, kNow)),
            (std::vector<std::string>{"b", "c"}));
}

// Three archives share one date; a count of two keeps new and one x, so two are removed. Reversing
// the listing must pick the same two.
TEST(Retention, EqualDatesAreDecidedTheSameWayWhateverTheListingOrder) {
  std::vector<TArchiveEntry> folder = {
      {"new", kNow, 1}, {"x1", kNow - 1, 1}, {"x2", kNow - 1, 1}, {"x3", kNow - 1, 1}};
  const auto first = Paths(ArchivesBeyondPolicy(folder, "new", {2, std::nullopt}, kNow));
  std::reverse(folder.begin(), folder.end());
  EXPECT_EQ(Paths(ArchivesBeyondPolicy(folder, "new", {2, std::nullopt}, kNow)), first);
  EXPECT_EQ(first.size(), 2u);
}

// Renamed archives and archives dated after now are never removed and take no place among the
// newest N; only archives under the backup's own names are.
TEST(Retention, ManagesOnlyArchivesUnderBackupNamesAndDatedBeforeNow) {
  const std::string dir = "/srv/archive/";
  const std::string fresh = dir + "bck2025-12-09_12_00_00.kbk";
  const std::string day1 = dir + "bck2025-12-08_12_00_00.kbk";
  const std::string day2 = dir + "bck2025-12-07_12_00_00.kbk";
  const std::string wrongClock = dir + "bck2031-01-01_12_00_00.kbk";
  const std::string renamed = dir + "manual-before-upgrade.kbk";
  const std::string almost = dir + "bck2025-12-01_12_00_00 (copy).kbk";
  // fresh fills one place. wrongClock is dated after kNow. renamed and almost are old but do not
  // match the backup name pattern.
  const std::vector<TArchiveEntry> folder = {{fresh, kNow, 1},         {day1, kNow - 1, 1},
                                             {day2, kNow - 2, 1},      {wrongClock, kNow + 2000, 1},
                                             {renamed, kNow - 300, 1}, {almost, kNow - 400, 1}};
  struct Case {
    std::string name;
    TRetentionPolicy policy;
    std::vector<std::string> removed;
  };
  // "within a day" keeps day1, which is exactly one day old, so an archive right at the age limit
  // stays; day2 at two days goes. renamed and almost never appear, however old.
  const std::vector<Case> cases = {
      {"newest two", {2, std::nullopt}, {day2}},
      {"newest one", {1, std::nullopt}, {day2, day1}},
      {"within a day", {std::nullopt, 1}, {day2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TRetentionChoice choice = ChooseRetention(folder, fresh, c.policy, kNow);
    EXPECT_EQ(Paths(choice.remove), c.removed);
    // wrongClock is reported apart as future-dated under every policy and never lands in remove.
    EXPECT_EQ(Paths(choice.futureDated), std::vector<std::string>{wrongClock});
  }
}

TEST(Retention, BackupArchiveNamesAreExactlyTheBackupsOwn) {
  // Only the shape is checked: the bck prefix, fixed-width digits, the underscore and dash
  // separators and a lower-case .kbk ending. All-zero fields still pass.
  for (const std::string name : {"bck2025-12-09_12_00_00.kbk", "bck0000-00-00_00_00_00.kbk"})
    EXPECT_TRUE(IsBackupArchiveName(name)) << name;
  // Each name breaks the pattern in one way: case, one digit short or over, a space, a leading
  // letter, a trailing suffix, a letter among the digits, another name, or empty.
  for (const std::string name :
       {"bck2025-12-09_12_00_00.KBK", "Bck2025-12-09_12_00_00.kbk", "bck2025-12-09_12_00_0.kbk",
        "bck2025-12-09_12_00_000.kbk", "bck2025-12-09 12_00_00.kbk", "xbck2025-12-09_12_00_00.kbk",
        "bck2025-12-09_12_00_00.kbk.part", "bck2025-12-09_12_00_0a.kbk", "manual.kbk", ""})
    EXPECT_FALSE(IsBackupArchiveName(name)) << name;
}

}  // namespace
