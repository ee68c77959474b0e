// A job's wait window as the program starts it (catalogue, language from the locale, theme,
// fonts): the whole job's bar fed from a worker thread only rises, through several values in
// each step, and the step line and the Stop button are in the user's language and inside the
// window.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "app/configuration_window.h"
#include "app/startup.h"
#include "config_test_support.h"
#include "i18n/lang_store.h"
#include "i18n/text_ids.h"
#include "test_locale.h"
#include "ui/wait_window.h"
#include "ui/window_job_progress.h"

namespace {

QString T(uint32_t id) { return QString::fromStdString(LangStore().Text(id)); }

struct Reading {
  int value;
  QString step;
};

TEST(JobWaitWindow, BarRisesThroughEveryStepOfAFedBackup) {
  struct {
    const char* locale;
    uint32_t lcid;
  } languages[] = {{"en_GB.UTF-8", 2057}, {"pl_PL.UTF-8", 1045}};
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  for (const auto& language : languages) {
    SCOPED_TRACE(language.locale);
    DialogRecorder dialogs;
    std::unique_ptr<ConfigurationWindow> first;
    {
      TScopedThreadLocale locale(language.locale);
      first.reset(StartUp(*app));
    }
    ASSERT_EQ(LangStore().CurrentLCID, language.lcid);
    {
      WaitWindow window;
      WindowJobProgress progress(TJobPlan::SqlServerBackup);
      window.TrackJob(&progress);
      window.SetLabelText(window.LabelText() + "\r\n/srv/archives/");
      EXPECT_EQ(window.busyBar->maximum(), 1000);  // a real bar, no longer the busy animation
      EXPECT_EQ(window.stopButton->text(), T(TextId::WaitStopButton));
      std::vector<Reading> readings;
      std::atomic<int> shown{0};
      bool inside = true;
      QObject::connect(window.busyBar, &QProgressBar::valueChanged, &window, [&](int value) {
        readings.push_back({value, window.stepLabel->text()});
        // The step line stays inside the frame above the bar, and the bar beside Stop.
        const QRect step(window.stepLabel->mapTo(&window, QPoint(0, 0)),
                         window.stepLabel->heightForWidth(window.stepLabel->width()) > 0
                             ? QSize(window.stepLabel->width(),
                                     window.stepLabel->heightForWidth(window.stepLabel->width()))
                             : window.stepLabel->size());
        inside = inside && window.labelFrame->geometry().contains(step) &&
                 window.busyBar->geometry().right() < window.stopButton->geometry().left() &&
                 window.rect().contains(window.stopButton->geometry());
        ++shown;
      });
      bool hung = false;
      QTimer::singleShot(20000, &window, [&] {
        hung = true;
        window.done(0);
      });
      std::thread worker([&] {
        progress.StageStarted(TJobStage::ServerBackup, 0);
        for (int percent = 10; percent <= 100; percent += 10) progress.ServerPercent(percent);
        progress.StageStarted(TJobStage::Compress, 64 << 20);
        // Counts are gathered while the window is busy: each buffer waits until it was shown.
        for (int i = 0; i < 64; ++i) {
          const int before = shown;
          progress.BytesDone(1 << 20);
          for (int wait = 0; wait < 5000 && shown == before; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        window.Close();
      });
      window.ShowModal();
      worker.join();
      EXPECT_FALSE(hung);
      ASSERT_FALSE(readings.empty());
      std::set<int> server, pass;
      int last = 0;
      for (const Reading& r : readings) {
        EXPECT_GE(r.value, last) << r.step.toStdString();
        last = r.value;
        if (r.step.startsWith(T(TextId::WaitStepServerBackup))) server.insert(r.value);
        if (r.step.startsWith(T(TextId::WaitStepCompress))) pass.insert(r.value);
      }
      EXPECT_GE(server.size(), 5u);
      EXPECT_GE(pass.size(), 5u);
      EXPECT_EQ(last, 1000);
      EXPECT_TRUE(window.stepLabel->text().startsWith(T(TextId::WaitStepCompress) + " \u2013 100%"))
          << window.stepLabel->text().toStdString();
      EXPECT_TRUE(inside);
    }
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EndStartedProgram(*app, first);
  }
  LangStore().CurrentLCID = 2057;
}

}  // namespace
