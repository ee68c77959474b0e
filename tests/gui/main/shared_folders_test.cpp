// The program and krt-archive on the same folders at the same moment. Each job holds the locks
// of its folders while it runs, so the other one is refused at once, is told who holds them,
// and removes nothing a running job wrote.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "archive/job_files.h"
#include "cli/base/exit_codes.h"
#include "gui_test_support.h"
#include "i18n/lang_store.h"
#include "i18n/text_ids.h"
#include "jobs/folder_lock.h"
#include "session/connection.h"
#include "session/working_state.h"
#include "standin.h"
#include "tool_process.h"

namespace fs = std::filesystem;

namespace {

class SharedFolders : public ::testing::Test, public ServerWindowFixture {
 protected:
  void SetUp() override {
    StartServer({"--login", std::string(kBuiltInUser) + ":" + kBuiltInPassword});
    if (HasFatalFailure()) return;
    tool_ = std::make_unique<TInstalledTool>(KRT_ARCHIVE_BIN, standin_->Port());
    // Installing the tool made its login the process-wide deployment; the window logs in as krt.
    UseTestDeployment(standin_->ServerText(), "krt", "Pw#1");
    // What a backup killed hard left a day ago.
    leftover_ = work + "bck2001-01-01_00_00_00.bak";
    JournalTemporary(leftover_);
    WriteFileBytes(leftover_, "plaintext dump");
    const timespec dayAgo[2] = {{::time(nullptr) - 86400, 0}, {::time(nullptr) - 86400, 0}};
    ::utimensat(AT_FDCWD, leftover_.c_str(), dayAgo, 0);
  }
  void TearDown() override { StopServer(); }

  // The server takes this long before it writes its dump.
  void DelayServerBackup(int seconds) {
    SetServerFaults(R"({"backup": {"mode": "delay", "seconds": )" + std::to_string(seconds) + "}}");
  }
  std::vector<std::string> CliBackup() const {
    return {tool_->Binary(), "backup", "--server",         standin_->ServerText(),
            "--work-folder", work,     "--archive-folder", archives};
  }
  int ArchiveCount() const {
    int n = 0;
    for (const auto& e : fs::directory_iterator(archives)) n += e.path().extension() == ".kbk";
    return n;
  }
  bool LockHeldElsewhere(const std::string& folder) const {
    const int fd = ::open((folder + kFolderLockName).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return busy;
  }

  std::string leftover_;
  std::unique_ptr<TInstalledTool> tool_;
};

TEST_F(SharedFolders, WindowBackupIsRefusedWhileKrtArchiveHoldsTheFolders) {
  DelayServerBackup(3);
  TProcess cli(CliBackup(), ToolOptions(data_.Path()));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!LockHeldElsewhere(archives) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(LockHeldElsewhere(archives));
  ShowMainWindow();
  for (const uint32_t lang : {2057u, 1045u}) {
    SCOPED_TRACE(lang);
    SwitchLanguage(lang);
    messages.clear();
    mainWindow->makeBackupButton->click();
    ASSERT_EQ(messages.size(), 1u);
    const std::string text = messages[0].toStdString();
    const std::string intro = LangStore().Text(TextId::FolderInUse);
    EXPECT_EQ(text.rfind(intro + "\n", 0), 0u) << text;
    EXPECT_NE(intro.find(lang == 2057 ? "Another backup" : "Inna kopia"), std::string::npos);
    EXPECT_NE(text.find("krt-archive (PID " + std::to_string(cli.Pid()) + ")"), std::string::npos)
        << text;
  }
  SwitchLanguage(2057);
  const auto r = cli.Wait();
  EXPECT_EQ(r.exitCode, kExitOk) << r.err;
  EXPECT_EQ(ArchiveCount(), 1) << "only krt-archive's backup";
  EXPECT_NE(r.out.find("removed what earlier runs left: " + leftover_), std::string::npos) << r.out;
}

TEST_F(SharedFolders, KrtArchiveIsRefusedWhileTheWindowBacksUp) {
  DelayServerBackup(2);
  ShowMainWindow();
  TProcessResult during;
  // Runs inside the wait window's loop, while the window's job waits for the server.
  QTimer::singleShot(500, mainWindow,
                     [&] { during = TProcess(CliBackup(), ToolOptions(data_.Path())).Wait(); });
  mainWindow->makeBackupButton->click();
  ASSERT_TRUE(messages.empty()) << messages[0].toStdString();
  EXPECT_EQ(during.exitCode, kExitFolderBusy) << during.err;
  EXPECT_NE(during.err.find("another krt run (process " + std::to_string(::getpid()) + ")"),
            std::string::npos)
      << during.err;
  EXPECT_EQ(ArchiveCount(), 1) << "the window's backup";
  EXPECT_TRUE(fs::exists(leftover_)) << "a refused run removes nothing";
}

}  // namespace
