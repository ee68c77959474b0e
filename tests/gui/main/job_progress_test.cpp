// The wait window of a job: the step under way, the Stop button with its confirmation, stopped
// jobs against the stand-in, and the main window's line after a job that ended well; in English
// and Polish. The bar fed from a worker is tested through the program's start-up
// (tests/gui/config).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <ctime>
#include <set>
#include <thread>
#include <vector>

#include "access_fixtures.h"
#include "gui_test_support.h"
#include "i18n/lang_store.h"
#include "i18n/text_ids.h"
#include "jobs/backup.h"
#include "session/working_state.h"
#include "ui/wait_window.h"
#include "ui/window_job_progress.h"
#include "widgets/dialogs.h"

namespace {

QString T(uint32_t id) { return QString::fromStdString(LangStore().Text(id)); }

const uint32_t kLanguages[] = {2057u, 1045u};

// A server that sends no percent: the step line says so and counts the time spent.
TEST(JobWaitWindow, AServerWithoutPercentIsSaidSo) {
  for (const uint32_t lang : kLanguages) {
    SwitchLanguage(lang);
    WaitWindow window;
    WindowJobProgress progress(TJobPlan::SqlServerBackup);
    window.TrackJob(&progress);
    progress.StageStarted(TJobStage::ServerBackup, 0);
    QCoreApplication::sendPostedEvents(&window);
    EXPECT_TRUE(window.stepLabel->text().startsWith(T(TextId::WaitStepServerBackup) +
                                                    " \u2013 0%, " +
                                                    T(TextId::WaitNoServerProgress) + " 0:0"))
        << window.stepLabel->text().toStdString();
    progress.ServerPercent(10);
    QCoreApplication::sendPostedEvents(&window);
    EXPECT_FALSE(window.stepLabel->text().contains(T(TextId::WaitNoServerProgress)));
  }
  SwitchLanguage(2057);
}

class StopQuestions : public ::testing::Test {
 protected:
  void SetUp() override {
    DialogHooks().yesNo = [this](const QString& caption, const QString& text) {
      asked.push_back(caption + "|" + text);
      return answerYes;
    };
  }
  void TearDown() override {
    DialogHooks().yesNo = nullptr;
    SwitchLanguage(2057);
  }
  std::vector<QString> asked;
  bool answerYes = false;
};

// Stop, Escape and the close button all ask first, with the job's own question; No goes on, Yes
// tells the job to stop and says the window is stopping.
TEST_F(StopQuestions, StopEscapeAndCloseAskAndOnlyYesStops) {
  for (const uint32_t lang : kLanguages) {
    SwitchLanguage(lang);
    for (const TJobPlan plan : {TJobPlan::SqlServerBackup, TJobPlan::SqlServerRestore}) {
      const QString question =
          T(TextId::WaitStopButton) + "|" +
          T(plan == TJobPlan::SqlServerBackup ? TextId::WaitStopBackupQuestion
                                              : TextId::WaitStopRestoreQuestion);
      WaitWindow window;
      WindowJobProgress progress(plan);
      window.TrackJob(&progress);
      window.show();
      asked.clear();
      answerYes = false;
      window.stopButton->click();
      QTest::keyClick(&window, Qt::Key_Escape);
      window.close();
      ASSERT_EQ(asked, std::vector<QString>(3, question));
      EXPECT_FALSE(progress.StopRequested());
      EXPECT_TRUE(window.isVisible());
      answerYes = true;
      QTest::keyClick(&window, Qt::Key_Escape);
      EXPECT_TRUE(progress.StopRequested());
      EXPECT_FALSE(window.stopButton->isEnabled());
      EXPECT_EQ(window.stepLabel->text(), T(TextId::WaitStopping));
      EXPECT_TRUE(window.isVisible());  // until the job has ended
      window.Close();
    }
  }
}

// Once the server replaces the database, Stop is disabled and the window says why; neither
// Escape nor the close button asks or stops any more. A restore's server step is such a step
// even without being told.
TEST_F(StopQuestions, NoStopOnceTheServerReplacesTheDatabase) {
  for (const uint32_t lang : kLanguages) {
    SwitchLanguage(lang);
    for (const bool told : {true, false}) {
      WaitWindow window;
      WindowJobProgress progress(TJobPlan::SqlServerRestore);
      window.TrackJob(&progress);
      window.show();
      progress.StageStarted(TJobStage::Inflate, 100);
      progress.BytesDone(100);
      QCoreApplication::sendPostedEvents(&window);
      EXPECT_TRUE(window.stopButton->isEnabled());
      progress.StageStarted(TJobStage::ServerRestore, 0);
      if (told) progress.StopAllowed(false);
      QCoreApplication::sendPostedEvents(&window);
      EXPECT_FALSE(window.stopButton->isEnabled());
      EXPECT_EQ(window.stepLabel->text(), T(TextId::WaitStopNotAllowed));
      EXPECT_EQ(window.stopButton->toolTip(), T(TextId::WaitStopNotAllowed));
      asked.clear();
      answerYes = true;
      QTest::keyClick(&window, Qt::Key_Escape);
      window.close();
      EXPECT_TRUE(asked.empty());
      EXPECT_FALSE(progress.StopRequested());
      EXPECT_TRUE(window.isVisible());
      window.Close();
    }
  }
}

// The main window's jobs against the stand-in server.
class StoppedJobs : public ::testing::Test, public ServerWindowFixture {
 protected:
  void SetUp() override { StartServer(); }
  void TearDown() override {
    WindowJobProgress::TestObserver() = nullptr;
    StopServer();
    SwitchLanguage(2057);
  }
  std::string Mileage() {
    TDbCommand& cmd = Work().dbCommand;
    cmd.SetCommandText("SELECT Przebieg FROM [vindle].[dbo].[Pojazdy] WHERE ID = 1");
    auto rows = cmd.Execute();
    return rows->rows.at(0).at(0).value_or("NULL");
  }
  void SetMileage(const std::string& value) {
    TDbCommand& cmd = Work().dbCommand;
    cmd.SetCommandText("UPDATE [vindle].[dbo].[Pojazdy] SET Przebieg = " + value + " WHERE ID = 1");
    cmd.Execute();
  }
  // What the jobs write in a folder; the folder's lock and journal are the program's own.
  static QStringList JobFiles(const std::string& folder) {
    return QDir(QString::fromStdString(folder))
        .entryList({"bck*", "Rbck*", "*.kbk*"}, QDir::Files | QDir::Hidden);
  }
};

// Holds the job at the start of a stage until the user's stop went through the window.
class HoldAtStage : public IJobProgress {
 public:
  explicit HoldAtStage(TJobStage stage) : stage_(stage) {}
  void StageStarted(TJobStage stage, uint64_t) override {
    if (stage != stage_) return;
    reached = true;
    for (int i = 0; i < 4000 && !released; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  void BytesDone(uint64_t) override {}
  void FilesNamed(const std::vector<std::string>&) override {}
  bool StopRequested() const override { return false; }
  std::atomic<bool> reached{false}, released{false};

 private:
  const TJobStage stage_;
};

WaitWindow* ShownWaitWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* wait = qobject_cast<WaitWindow*>(w); wait && wait->isVisible()) return wait;
  return nullptr;
}

// A stop confirmed while the backup compresses and encrypts leaves no file in either folder and
// the database as it was, and the message says so.
TEST_F(StoppedJobs, AStoppedBackupLeavesNoFileAndTheDatabaseUnchanged) {
  ShowMainWindow();
  const std::string before = Mileage();
  for (const uint32_t lang : kLanguages) {
    SwitchLanguage(lang);
    HoldAtStage hold(TJobStage::Compress);
    WindowJobProgress::TestObserver() = &hold;
    QTimer stopper;
    QObject::connect(&stopper, &QTimer::timeout, [&] {
      WaitWindow* wait = ShownWaitWindow();
      if (!hold.reached || !wait || hold.released) return;
      wait->stopButton->click();  // the fixture answers Yes
      hold.released = true;
    });
    stopper.start(10);
    messages.clear();
    icons.clear();
    questions.clear();
    mainWindow->makeBackupButton->click();
    stopper.stop();
    WindowJobProgress::TestObserver() = nullptr;
    ASSERT_TRUE(hold.released);
    EXPECT_EQ(questions, std::vector<QString>{T(TextId::WaitStopBackupQuestion)});
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], T(TextId::BackupStopped) + "\n\n" + T(TextId::StoppedFilesRemoved));
    EXPECT_EQ(icons, std::vector<QMessageBox::Icon>{QMessageBox::Information});
    EXPECT_EQ(JobFiles(archives), QStringList()) << JobFiles(archives).join(' ').toStdString();
    EXPECT_EQ(JobFiles(work), QStringList()) << JobFiles(work).join(' ').toStdString();
    const QTableWidgetItem* first = mainWindow->archiveGrid->item(0, 1);
    EXPECT_TRUE(!first || first->text().isEmpty());  // no archive listed
    EXPECT_EQ(Mileage(), before);
  }
}

// A restore stopped while it unpacks the archive leaves the database as it was and nothing but
// the archive in the folders.
TEST_F(StoppedJobs, ARestoreStoppedBeforeTheServersStepLeavesTheDatabaseAsItWas) {
  ShowMainWindow();
  mainWindow->makeBackupButton->click();
  ASSERT_TRUE(messages.empty()) << messages[0].toStdString();
  const QStringList archived = JobFiles(archives);
  ASSERT_EQ(archived.size(), 1);
  SetMileage("7");
  for (const uint32_t lang : kLanguages) {
    SwitchLanguage(lang);
    HoldAtStage hold(TJobStage::Inflate);
    WindowJobProgress::TestObserver() = &hold;
    QTimer stopper;
    QObject::connect(&stopper, &QTimer::timeout, [&] {
      WaitWindow* wait = ShownWaitWindow();
      if (!hold.reached || !wait || hold.released) return;
      wait->stopButton->click();
      hold.released = true;
    });
    stopper.start(10);
    messages.clear();
    questions.clear();
    mainWindow->archiveGrid->setCurrentCell(0, 2);
    mainWindow->restoreChosenButton->click();
    stopper.stop();
    WindowJobProgress::TestObserver() = nullptr;
    ASSERT_TRUE(hold.released);
    ASSERT_EQ(questions.size(), 2u);  // the restore's confirmation, then the stop's
    EXPECT_EQ(questions[1], T(TextId::WaitStopRestoreQuestion));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], T(TextId::RestoreStopped) + "\n\n" + T(TextId::StoppedFilesRemoved));
    EXPECT_EQ(JobFiles(archives), archived);
    EXPECT_EQ(JobFiles(work), QStringList());
    EXPECT_EQ(Mileage(), "7");
  }
}

// A backup and a restore that end well say on the main window's line what they made or
// restored: the archive's name, size and date, as the list shows the date.
TEST_F(StoppedJobs, AJobThatEndsWellIsToldOnTheMainWindowsLine) {
  ShowMainWindow();
  for (const uint32_t lang : kLanguages) {
    SwitchLanguage(lang);
    const std::time_t started = std::time(nullptr);
    while (std::time(nullptr) == started)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    messages.clear();
    mainWindow->makeBackupButton->click();
    ASSERT_TRUE(messages.empty()) << messages[0].toStdString();
    const QString name = mainWindow->archiveGrid->item(0, 2)->text();
    const QString date = mainWindow->archiveGrid->item(0, 1)->text();
    const QString line = mainWindow->lastJobLabel->toolTip();
    EXPECT_TRUE(line.startsWith(T(TextId::BackupMadeLine) + " " + name + ", "))
        << line.toStdString();
    EXPECT_TRUE(line.endsWith(", " + date)) << line.toStdString();
    EXPECT_TRUE(mainWindow->lastJobLabel->isVisible());
    EXPECT_FALSE(mainWindow->lastJobLabel->text().isEmpty());

    mainWindow->archiveGrid->setCurrentCell(0, 2);
    mainWindow->restoreChosenButton->click();
    EXPECT_TRUE(messages.empty()) << messages[0].toStdString();
    EXPECT_EQ(
        mainWindow->lastJobLabel->toolTip(),
        T(TextId::RestoredLine) + " vindle, " + line.mid(T(TextId::BackupMadeLine).size() + 1));
  }
}

}  // namespace
