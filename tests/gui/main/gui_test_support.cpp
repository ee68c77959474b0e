#include "gui_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "app/startup.h"
#include "archive_test_support.h"
#include "jobs/backup.h"
#include "session/connection.h"
#include "session/working_state.h"
#include "ui/password_prompt.h"
#include "widgets/dialogs.h"

void SwitchLanguage(uint32_t lcid) {
  // The cast result is dereferenced, so a QApplication must already exist.
  UseLanguage(*qobject_cast<QApplication*>(QCoreApplication::instance()), lcid);
}

void WriteHeaderFile(const std::string& path, const HeaderSpec& spec) {
  // The header fields come first, followed by 128 filler bytes and a short payload.
  std::string b = HeaderFieldBytes("KVB", spec.kind, spec.version, spec.dbName, spec.company,
                                   spec.date, spec.baseVersion);
  b += std::string(128, '\x5A');
  b += "payload";
  std::ofstream(path, std::ios::binary) << b;
}

MainWindowFixture::MainWindowFixture() {
  const std::string& root = dir_.Path();
  archives = root + "/archives/";
  work = root + "/work/";
  QDir().mkpath(QString::fromStdString(archives));
  QDir().mkpath(QString::fromStdString(work));

  TWorkingState& w = Work();
  w.dbType = TDbKind::SqlServer;
  w.productDatabaseName = "vindle";
  w.serverOrFile.clear();
  w.serverIsLocal = true;
  w.setRestrictedUser = true;
  w.keepRestoreDump = false;
  w.baseVersion = "3.1.2.7";
  // A new engine for each test, so folder settings changed by one test never reach the next.
  w.backupEngine = std::make_unique<TBackupEngine>();
  w.backupEngine->backupSettings.archiveFolder = archives;
  w.backupEngine->backupSettings.workingFolder = work;

  // Clears any hook left by an earlier test before installing the recording ones.
  DialogHooks() = {};
  DialogHooks().message = [this](const QString& text, QMessageBox::Icon icon) {
    messages.push_back(text);
    icons.push_back(icon);
  };
  DialogHooks().yesNo = [this](const QString&, const QString& text) {
    questions.push_back(text);
    // answerYes is read when the question is asked, so a test can change it between clicks.
    return answerYes;
  };
}

MainWindowFixture::~MainWindowFixture() {
  // The windows go first, then the hooks that capture this fixture, then the engine.
  configurationWindow.reset();  // owns the main window
  DialogHooks() = {};
  Work().backupEngine.reset();
}

std::string MainWindowFixture::Path(const std::string& name) const { return archives + name; }

MainWindow& MainWindowFixture::ShowMainWindow() {
  // Assigning a new configuration window destroys any earlier one together with the main window it
  // owns.
  configurationWindow = std::make_unique<QWidget>();
  configurationWindow->show();
  mainWindow = new MainWindow(configurationWindow.get());
  // Wraps the window's own prompt. It counts the call, then queues a zero-delay timer that runs
  // once the modal prompt's loop is going, types promptTyping if there is any and presses OK. Only
  // after that does it open the prompt through inner.
  mainWindow->showPasswordPrompt = [this, inner = mainWindow->showPasswordPrompt](QWidget* owner) {
    ++prompts;
    QTimer::singleShot(0, [this] {
      auto* box = qobject_cast<PasswordPrompt*>(QApplication::activeModalWidget());
      if (!box) return;
      if (!promptTyping.isEmpty()) {
        box->passwordEdit->setFocus(Qt::MouseFocusReason);
        QTest::keyClicks(box->passwordEdit, promptTyping);
      }
      box->okButton->click();
    });
    inner(owner);
  };
  mainWindow->show();
  return *mainWindow;
}

void ServerWindowFixture::StartServer(const std::vector<std::string>& extraArgs) {
  std::vector<std::string> args = {"--seed-demo", "--archive-folder", archives,  "--work-folder",
                                   work,          "--login",          "krt:Pw#1"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  standin_ = std::make_unique<TStandin>(data_.Path(), args);
  UseTestDeployment(standin_->ServerText(), "krt", "Pw#1");
  TWorkingState& w = Work();
  w.useBuiltInConnectionStrings = true;
  w.connectionStringVersion = 1;
  w.serverOrFile = standin_->ServerText();
  std::string error;
  ASSERT_TRUE(OpenWorkConnection(w, &error)) << error;
}

void ServerWindowFixture::StopServer() {
  configurationWindow.reset();
  DropConnection(Work());
  standin_.reset();
}

void ServerWindowFixture::SetServerFaults(const std::string& json) {
  const std::string path = standin_->DataDir() + "/standin-faults.json";
  WriteFileBytes(path + ".new", json);
  std::filesystem::rename(path + ".new", path);
}
