/*
 * Builds the catalogue of company databases on the server and reads each one's short name and
 * newest version. updatePodmioty lists the matching names through the working state's shared
 * command and dataset, then calls readEntry for each entry, which reuses the same dataset for two
 * queries inside that database. listPodmioty offers only entries that have a version, each shown
 * under the name from PodmiotDisplayName. A failed listing leaves the catalogue empty, while a
 * failure inside one database clears only that entry's fields.
 */
#include "podmiot_manager.h"

#include <exception>

#include "db.h"
#include "lang_store.h"
#include "working_state.h"

namespace {

constexpr const char* kListingStatement =
    "select * from master.dbo.sysdatabases where  name like 'vindle'  OR name like 'vindle_%'";
constexpr const char* kShortNameKey = "skrocona_nazwa_firmy_podm";
constexpr const char* kCompanyPrefix = "vindle_";
// The length of kCompanyPrefix; the two must change together.
constexpr size_t kCompanyPrefixLength = 7;

// Blanks and control characters, as the product's own trimming treats them.
bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsTrimmed(s[b])) ++b;
  while (e > b && IsTrimmed(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::string AsciiLower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Runs sql; false when it gave no rows, otherwise the first row's column goes into out.
bool FirstValue(TDbCommand& cmd, TDbDataSet& ds, const std::string& sql, const std::string& column,
                std::string& out) {
  cmd.SetCommandText(sql);
  ds.Attach(cmd.Execute());
  // With no rows, out keeps whatever it held before.
  if (ds.RecordCount() < 1) return false;
  ds.First();
  out = ds.FieldByName(column).AsString();
  return true;
}

}  // namespace

std::string PodmiotDisplayName(const TPodmiotRec& rec) {
  // The short name is returned untrimmed, but one made only of blanks counts as missing.
  if (!Trim(rec.skrNazwaFimy).empty()) return rec.skrNazwaFimy;
  const std::string n = AsciiLower(Trim(rec.dbName));
  if (n == "vindle") return LangStore().Text(591310827);
  // For example, "VINDLE_Acme" lowers to "vindle_acme" and returns "Acme" cut from the original
  // text; a bare "vindle_" fails the length test and comes back as it is; any other name is
  // returned trimmed and lower-cased.
  if (n.size() > kCompanyPrefixLength && n.compare(0, kCompanyPrefixLength, kCompanyPrefix) == 0)
    return rec.dbName.substr(kCompanyPrefixLength);
  return n;
}

TPodmiotManager::TPodmiotManager(TWorkingState& state) : state_(state) {}
TPodmiotManager::TPodmiotManager() : state_(Work()) {}

bool TPodmiotManager::updatePodmioty() {
  // Emptied first, so a failed refresh leaves nothing stale behind.
  lPodmioty.clear();
  if (state_.dbType == 2) return false;
  // Needs an open connection; without one the catalogue stays empty and the result is false.
  if (!state_.ADOConnection1 || !state_.ADOConnection1->Connected()) return false;

  TDbCommand& cmd = state_.ADOCommand1;
  TDbDataSet& ds = state_.ADODataSet1;
  try {
    cmd.SetCommandText(kListingStatement);
    ds.Attach(cmd.Execute());
    ds.First();
    while (!ds.Eof()) {
      auto rec = std::make_unique<TPodmiotRec>();
      rec->dbName = ds.FieldByName("name").AsString();
      lPodmioty.push_back(std::move(rec));
      ds.Next();
    }
  } catch (const std::exception&) {
    lPodmioty.clear();
    return false;
  }

  // Runs only after the listing has been read to its end, because readEntry reattaches the shared
  // dataset.
  for (auto& rec : lPodmioty) {
    // One broken company database must not hide the others.
    try {
      readEntry(*rec);
    } catch (const std::exception&) {
      rec->skrNazwaFimy.clear();
      rec->version.clear();
    }
  }
  return true;
}

void TPodmiotManager::readEntry(TPodmiotRec& rec) {
  TDbCommand& cmd = state_.ADOCommand1;
  TDbDataSet& ds = state_.ADODataSet1;
  // Closed first because the dataset still holds the previous query's result.
  ds.Close();
  // The database name is quoted so that it can be put into the three-part table names below.
  const std::string db = QuoteIdentifier(rec.dbName);
  std::string value;
  if (FirstValue(
          cmd, ds,
          "SELECT xfa550e76e8e12ec8 FROM " + db +
              ".[dbo].[xec0fb39b7ee4f593] WHERE xb328303928dee78d = " + QuoteString(kShortNameKey),
          "xfa550e76e8e12ec8", value))
    rec.skrNazwaFimy = value;
  if (FirstValue(cmd, ds, "SELECT version FROM " + db + ".[dbo].[versions] ORDER BY ID DESC",
                 "version", value))
    rec.version = value;
}

std::string TPodmiotManager::getPodmiotNazwaFirmy(int idx) const {
  if (idx < 0 || idx >= podmiotCount()) return std::string();
  return PodmiotDisplayName(*lPodmioty[static_cast<size_t>(idx)]);
}

void TPodmiotManager::listPodmioty(std::vector<TPodmiotLine>& sl) const {
  sl.clear();
  for (int i = 0; i < podmiotCount(); ++i) {
    const TPodmiotRec& rec = *lPodmioty[static_cast<size_t>(i)];
    // Entries without a version are skipped, including those whose readEntry threw.
    if (rec.version.empty()) continue;
    sl.push_back({getPodmiotNazwaFirmy(i), &rec});
  }
}
