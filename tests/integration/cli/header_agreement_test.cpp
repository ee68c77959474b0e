// Every reader of archives takes or refuses the same headers: inspect, verify and status as
// krt-archive runs them, the restore job, retention's scan and the window's list.
#include <gtest/gtest.h>

#include <functional>

#include "archive/archive_folder.h"
#include "archive/archive_inspection.h"
#include "cli/base/exit_codes.h"
#include "job_test_support.h"
#include "process_run.h"

namespace {

struct THeaderCase {
  const char* what;
  bool accepted;
  TArchiveSpec spec;
  std::function<void(std::string&)> change{};  // applied to the written file's bytes
};

TArchiveSpec Spec(void (*change)(TArchiveSpec&)) {
  TArchiveSpec s;
  change(s);
  return s;
}

constexpr size_t kNameLengthOffset = 5;

std::vector<THeaderCase> Cases() {
  return {
      {"Version3", true, TArchiveSpec{}},
      {"Version2", true, Spec([](TArchiveSpec& s) { s.version = 2; })},
      {"Version1", true, Spec([](TArchiveSpec& s) { s.version = 1; })},
      {"AccessKind", true, Spec([](TArchiveSpec& s) { s.kind = 'A'; })},
      {"WrongMagic", false, Spec([](TArchiveSpec& s) { s.magic = "KVX"; })},
      {"UnknownKindLetter", false, Spec([](TArchiveSpec& s) { s.kind = 'Z'; })},
      {"Version0", false, Spec([](TArchiveSpec& s) { s.version = 0; })},
      {"Version4", false, Spec([](TArchiveSpec& s) { s.version = 4; })},
      {"TooShortForTheVersion", false, Spec([](TArchiveSpec& s) { s.truncateTo = 4; })},
      {"EndsInTheNames", false, Spec([](TArchiveSpec& s) { s.truncateTo = 9; })},
      {"EndsInThePasswordBlock", false, Spec([](TArchiveSpec& s) { s.truncateTo = 100; })},
      // A name length that runs past the end of the file.
      {"NameLongerThanTheFile", false, Spec([](TArchiveSpec& s) { s.truncateTo = 200; }),
       [](std::string& b) { b[kNameLengthOffset] = '\xFF'; }},
      {"CompanyLongerThanTheFile", false, Spec([](TArchiveSpec& s) { s.truncateTo = 200; }),
       [](std::string& b) { b[kNameLengthOffset + 1 + 6] = '\xFF'; }},
  };
}

TProcessResult RunTool(std::vector<std::string> args) {
  args.insert(args.begin(), KRT_ARCHIVE_BIN);
  TProcessOptions options;
  options.limit = std::chrono::seconds(60);
  return RunProcess(std::move(args), options);
}

class HeaderAgreement : public ::testing::TestWithParam<THeaderCase> {};

void PrintTo(const THeaderCase& c, std::ostream* os) { *os << c.what; }

TEST_P(HeaderAgreement, EveryReaderTakesOrRefusesTheSameHeader) {
  const THeaderCase& c = GetParam();
  // The restore's own set-up: the crafted archive alone in its folder.
  TCraftedRestore restore(c.spec);
  if (c.change) {
    std::string bytes = ReadFileBytes(restore.archive);
    c.change(bytes);
    WriteFileBytes(restore.archive, bytes);
  }
  const std::string& path = restore.archive;
  const std::string& folder = restore.archiveDir;

  const TProcessResult inspect = RunTool({"inspect", path});
  EXPECT_EQ(inspect.exitCode, c.accepted ? kExitOk : kExitUnreadable) << "inspect: " << inspect.err;

  // A header taken leaves verify to the payload, sound here.
  const TProcessResult verify = RunTool({"verify", path});
  EXPECT_EQ(verify.exitCode, c.accepted ? kExitOk : kExitUnreadable) << "verify: " << verify.err;

  const TProcessResult status =
      RunTool({"status", "--archive-folder", folder, "--state-folder", restore.work});
  const bool listed = status.out.find("vindle (") != std::string::npos;
  EXPECT_EQ(listed, c.accepted) << "status: " << status.out << status.err;

  const TDbKind kind = c.spec.kind == 'A' ? TDbKind::Access : TDbKind::SqlServer;
  EXPECT_EQ(ArchivesOfDatabase(folder, "vindle", kind).size(), c.accepted ? 1u : 0u) << "retention";
  EXPECT_EQ(ArchivesInFolder(folder, TArchiveLinks::FollowToRegularFiles).size(),
            c.accepted ? 1u : 0u)
      << "the window's list";
  EXPECT_EQ(InspectArchive(path).Accepted(), c.accepted) << "the inspection";

  // The Access mode takes an archive of either kind; the header decides alone.
  const int32_t code = restore.RestoreCode();
  const bool refused = code == Code(TRestoreResult::NotAnArchiveOfThisKind) ||
                       code == Code(TRestoreResult::ArchiveUnreadable);
  EXPECT_EQ(!refused, c.accepted) << "restore: code " << code;
}

INSTANTIATE_TEST_SUITE_P(Headers, HeaderAgreement, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
