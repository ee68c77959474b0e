/*
 * Checks that a console wait window's ShowModal returns once Close is called, whether Close comes
 * before the wait, from another thread at any moment, or from a backup job that fails at once.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "job_test_support.h"
#include "jobs/backup.h"
#include "jobs/job_ui.h"

TEST(ConsoleWaitWindow, CloseBeforeShowEndsTheWaitAtOnce) {
  auto wf = MakeConsoleWaitWindow();
  EXPECT_EQ(wf->LabelText(), "Operating...");
  wf->Close();
  wf->ShowModal();  // would hang if the early close were lost
}

TEST(ConsoleWaitWindow, CloseFromAnotherThreadAtAnyMomentEndsTheWait) {
  // The close lands before, during and after the start of the wait.
  for (int i = 0; i < 2000; ++i) {
    auto wf = MakeConsoleWaitWindow();
    // i % 3 picks no delay, a yield, or a sleep of up to 49 µs before Close. An odd i also delays
    // the wait itself by up to 39 µs.
    std::thread worker([&wf, i] {
      if (i % 3 == 1) std::this_thread::yield();
      if (i % 3 == 2) std::this_thread::sleep_for(std::chrono::microseconds(i % 50));
      wf->Close();
    });
    if (i % 2) std::this_thread::sleep_for(std::chrono::microseconds(i % 40));
    wf->ShowModal();
    worker.join();
  }
}

TEST(JobWaitWindow, AJobThatFailsAtOnceStillEndsTheWait) {
  TTempDir tmp;
  TRecordingJobUi ui;
  TBackupEngine backup;
  backup.ctx.ui = &ui;
  backup.ctx.dbType = TDbKind::Access;
  backup.ctx.accessDB = tmp / "missing.mdb";
  TDbCommand cmd;
  for (int i = 0; i < 50; ++i)
    EXPECT_EQ(backup.MakeBackup(cmd, tmp.Path() + "/", tmp.Path() + "/", false, "vindle").code,
              Code(TBackupResult::CompressedFileFailed));
}
