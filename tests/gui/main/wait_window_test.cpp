/*
 * Tests for the wait window: how it looks in each language, and that its own Close from a worker
 * or the UI thread ends the modal wait, even when Close comes before ShowModal, while the user's
 * close and Escape do not. Watchdog ends a wait that would hang and sets the flag each test
 * checks.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "gui_test_support.h"
#include "i18n/lang_store.h"
#include "i18n/text_ids.h"
#include "session/working_state.h"
#include "ui/wait_window.h"

namespace {
// Ends a modal wait that would otherwise hang the test, and says so.
void Watchdog(WaitWindow& w, std::atomic<bool>& fired) {
  // The timer is parented to the window, so it goes with it; five seconds without Close ends the
  // loop with done(0) and marks the test as failed.
  QTimer::singleShot(5000, &w, [&] {
    fired = true;
    w.done(0);
  });
}
}  // namespace

TEST(WaitWindow, LooksAsDesigned) {
  for (const uint32_t lang : {2057u, 1045u}) {
    SwitchLanguage(lang);
    WaitWindow w;
    EXPECT_EQ(w.windowTitle().toStdString(), AppTitle);
    EXPECT_EQ(w.size(), QSize(369, 101));
    EXPECT_EQ(w.LabelText(), LangStore().Text(TextId::WaitOperating));
    EXPECT_EQ(w.busyBar->minimum(), 0);
    EXPECT_EQ(w.busyBar->maximum(), 0);  // endless animation
    EXPECT_FALSE(w.busyBar->isTextVisible());
  }
  // Back to English, the language each test starts in.
  SwitchLanguage(2057);
}

TEST(WaitWindow, CloseBeforeShowReturnsAtOnce) {
  // From a worker, from the UI thread, and with the worker's request already delivered.
  for (int variant = 0; variant < 3; ++variant) {
    WaitWindow w;
    if (variant == 1) {
      w.Close();
    } else {
      // The thread is joined, so the close request exists before ShowModal begins.
      std::thread([&] { w.Close(); }).join();
    }
    // Here the posted request is already delivered before ShowModal, which must still return at
    // once.
    if (variant == 2) QCoreApplication::sendPostedEvents();
    std::atomic<bool> fired{false};
    Watchdog(w, fired);
    w.ShowModal();
    EXPECT_FALSE(fired) << "variant " << variant;
  }
}

TEST(WaitWindow, CloseFromAWorkerEndsTheModalWait) {
  // The close comes at every moment around the start of the modal wait.
  for (int delayUs : {0, 0, 0, 50, 200, 1000, 5000, 20000}) {
    WaitWindow w;
    std::atomic<bool> fired{false};
    Watchdog(w, fired);
    std::thread worker([&] {
      std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
      w.Close();
    });
    w.ShowModal();
    worker.join();
    EXPECT_FALSE(fired) << "lost close after " << delayUs << " us";
    EXPECT_FALSE(w.isVisible());
  }
}

TEST(WaitWindow, UserCannotCloseItWhileTheWorkRuns) {
  WaitWindow w;
  std::atomic<bool> fired{false};
  Watchdog(w, fired);
  bool visibleAfterUserClose = false;
  // The timer fires inside the modal loop; the user's close and Escape come first, then Close ends
  // the wait.
  QTimer::singleShot(20, &w, [&] {
    w.close();
    QTest::keyClick(&w, Qt::Key_Escape);
    visibleAfterUserClose = w.isVisible();
    w.Close();
  });
  w.ShowModal();
  EXPECT_TRUE(visibleAfterUserClose);
  EXPECT_FALSE(fired);
}
