/*
 * Test helpers that replace the program's dialog hooks with recorders, drive modal dialogs from a
 * polling timer, wait out the OK flow and tear down what start-up built. A DialogRecorder's hooks
 * capture the recorder itself, so it has to outlive every dialog it answers; its destructor clears
 * the whole hook set. ModalScript checks every 10 ms for a newly visible modal widget and gives it
 * the next queued step from a zero-time single shot.
 */
#include "config_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <cstdlib>

#include "app/configuration_window.h"
#include "db/db.h"
#include "i18n/lang_store.h"
#include "jobs/backup.h"
#include "session/connection.h"
#include "session/working_state.h"
#include "ui/password_prompt.h"
#include "widgets/dialogs.h"

DialogRecorder::DialogRecorder() {
  DialogHooks().message = [this](const QString& text, QMessageBox::Icon icon) {
    // Records whether a message appeared while the busy cursor was still up.
    if (QApplication::overrideCursor()) busyAtMessage = true;
    messages << text;
    icons.push_back(icon);
  };
  DialogHooks().endProcess = [this](int code) { endCodes.push_back(code); };
  DialogHooks().chooseDir = [this](const QString& title, const QString& startFolder) {
    dirTitles << title;
    dirStarts << startFolder;
    // nextDir is read when the browser is called, so a test can change the answer between two
    // browses.
    return nextDir;
  };
}

// Assigning an empty hook set also drops hooks that a test installed directly, such as openFile.
DialogRecorder::~DialogRecorder() { DialogHooks() = DialogHookSet(); }

ModalScript::ModalScript() {
  connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
  timer_.start(10);
}

void ModalScript::Tick() {
  // A dialog nobody answers would hang the test run.
  if (++ticks_ > 6000) {
    std::fprintf(stderr, "a modal dialog was left open: %s\n", qPrintable(seen.join(",")));
    std::_Exit(3);
  }
  QWidget* w = QApplication::activeModalWidget();
  // last_ is a QPointer, so it clears itself when its dialog is deleted, and a dialog still on top
  // is acted on only once.
  if (!w || w == last_ || !w->isVisible()) return;
  last_ = w;
  // The main window's own wait window comes and goes by itself.
  if (QString(w->metaObject()->className()) == "WaitWindow") return;
  seen << w->metaObject()->className();
  if (QApplication::overrideCursor()) busyAtDialog = true;
  if (steps_.empty()) return;
  auto step = std::move(steps_.front());
  steps_.pop_front();
  QPointer<QWidget> target = w;
  // The target may be deleted before the queued call runs; the QPointer turns the step into a
  // no-op then.
  QTimer::singleShot(0, w, [step, target] {
    if (target) step(target);
  });
}

void RunOkFlow(ConfigurationWindow& f, const std::function<void()>& press) {
  if (press)
    press();
  else
    f.okButton->click();
  // Longer than any login time-out of the driver.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !f.inFlow(); }, 120000)) << "the OK flow never ended";
}

std::string SettingsPath(const TTempDir& dir) { return dir / "kervolund.ini"; }

QString T(uint32_t id) { return QString::fromStdString(LangStore().Text(id)); }

void EndStartedProgram(QApplication& app, std::unique_ptr<ConfigurationWindow>& window) {
  app.setStyleSheet(QString());
  // Nulled after deletion so a later start-up in the same process finds no prompt left over.
  delete startupPasswordPrompt;
  startupPasswordPrompt = nullptr;
  window.reset();
  ResetWorkingState();
}
