// krt-archive left running unattended for months: retention that only an administrator's own
// names and a sane clock drive, and the server's own integrity checks.
#include <gtest/gtest.h>

#include "cli_process.h"

namespace {

class UnattendedRuns : public TServerCommandsTest {
 protected:
  void SetFaults(const std::string& json) {
    const std::string faults = standin->DataDir() + "/standin-faults.json";
    WriteAll(faults + ".new", json);
    fs::rename(faults + ".new", faults);
  }
};

// A renamed archive is the administrator's, and one dated in the future (a clock that was wrong
// for a night) would otherwise take the place of a real archive among the newest.
TEST_F(UnattendedRuns, RetentionLeavesRenamedAndFutureDatedArchivesAlone) {
  PackArchive("bck2001-01-01_00_00_00.kbk", "vindle", "2001-01-01 00:00:00");
  PackArchive("bck2001-06-01_00_00_00.kbk", "vindle", "2001-06-01 00:00:00");
  PackArchive("manual-before-upgrade.kbk", "vindle", "2000-01-01 00:00:00");
  PackArchive("bck2098-01-01_00_00_00.kbk", "vindle", "2098-01-01 00:00:00");
  auto args = BackupArgs();
  args.insert(args.end(), {"--keep", "2"});
  const auto r = Run(args);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("retention removed 1: bck2001-01-01_00_00_00.kbk"), std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("warning: " + archive +
                       "/bck2098-01-01_00_00_00.kbk is dated 2098-01-01 "
                       "00:00:00, later than now: it is kept"),
            std::string::npos)
      << r.err;
  // By name: the older kept archive, the new one, the future-dated one, the renamed one.
  const auto kept = ArchivesIn(archive);
  ASSERT_EQ(kept.size(), 4u);
  EXPECT_EQ(kept[0], "bck2001-06-01_00_00_00.kbk");
  EXPECT_EQ(kept[2], "bck2098-01-01_00_00_00.kbk");
  EXPECT_EQ(kept[3], "manual-before-upgrade.kbk");
}

// WITH CHECKSUM makes the server read every page's checksum: a damaged page that a plain backup
// copies into the archive fails the backup instead. The program's own statement stays plain.
TEST_F(UnattendedRuns, ChecksumBackupRefusesADamagedPageAPlainBackupCopies) {
  SetFaults(R"({"page_checksum": {"mode": "error", "database": "vindle"}})");
  auto checked = BackupArgs();
  checked.push_back("--checksum");
  const auto refused = Run(checked);
  EXPECT_EQ(refused.exitCode, 7) << refused.err;
  EXPECT_EQ(Names(archive), std::vector<std::string>{});
  EXPECT_EQ(Names(work), std::vector<std::string>{});
  const auto plain = Run(BackupArgs());
  EXPECT_EQ(plain.exitCode, 0) << plain.err;
  SetFaults("{}");
  const auto sound = Run(checked);
  EXPECT_EQ(sound.exitCode, 0) << sound.err;
  EXPECT_EQ(ArchivesIn(archive).size(), 2u);
}

TEST_F(UnattendedRuns, TestRestoreFailsWithItsOwnCodeWhenCheckDbFindsErrors) {
  ASSERT_EQ(Run(BackupArgs()).exitCode, 0);
  const std::string made = archive + "/" + ArchivesIn(archive).at(0);
  const std::vector<std::string> args = {"test-restore",  made, "--server", standin->ServerText(),
                                         "--work-folder", work};
  SetFaults(R"({"checkdb": "error"})");
  const auto corrupt = Run(args);
  EXPECT_EQ(corrupt.exitCode, 20) << corrupt.out << corrupt.err;
  EXPECT_NE(corrupt.err.find("DBCC CHECKDB reports errors in the restored database"),
            std::string::npos)
      << corrupt.err;
  EXPECT_NE(corrupt.err.find("2 consistency errors"), std::string::npos) << corrupt.err;
  EXPECT_NE(corrupt.err.find("was dropped"), std::string::npos) << corrupt.err;
  EXPECT_EQ(corrupt.out, "");
  EXPECT_EQ(ScratchDatabases(), std::vector<std::string>{});
  SetFaults("{}");
  const auto sound = Run(args);
  EXPECT_EQ(sound.exitCode, 0) << sound.err;
  EXPECT_NE(sound.out.find("DBCC CHECKDB found no errors"), std::string::npos) << sound.out;
}

}  // namespace
