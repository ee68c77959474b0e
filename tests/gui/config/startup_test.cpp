// Start-up: the theme and the windows it creates.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/configuration_window.h"
#include "app/startup.h"
#include "app/theme.h"
#include "common/platform.h"
#include "common/trace.h"
#include "config_test_support.h"
#include "i18n/lang_store.h"
#include "test_files.h"
#include "ui/password_prompt.h"

namespace {

// Success is seen as a sheet mentioning QPushButton and no message; the sheet is cleared
// afterwards so later tests in the process start from Qt's standard look.
TEST(Theme, AppliesTheCompiledStyleSheet) {
  DialogRecorder dialogs;
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  ASSERT_TRUE(ApplyTheme(*app, "KERVOLUND Vindle"));
  EXPECT_TRUE(app->styleSheet().contains("QPushButton"));
  EXPECT_TRUE(dialogs.messages.isEmpty());
  app->setStyleSheet(QString());
}

TEST(Theme, FailureShowsAnErrorAndKeepsTheStandardLook) {
  DialogRecorder dialogs;
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  // Cleared first, so a sheet left by an earlier test cannot be what the last check finds.
  app->setStyleSheet(QString());
  EXPECT_FALSE(ApplyTheme(*app, "No Such Theme"));
  EXPECT_EQ(dialogs.messages.size(), 1);
  EXPECT_TRUE(dialogs.messages.value(0).contains("No Such Theme"));
  EXPECT_TRUE(app->styleSheet().isEmpty());
}

TEST(StartUp, CreatesTheConfigurationWindowAndTheHiddenPrompt) {
  DialogRecorder dialogs;
  // StartUp picks the language from the locale and changes LangStore's current one, so it is saved
  // here and put back straight after, before any ASSERT can end the test early.
  const uint32_t language = LangStore().CurrentLCID;
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  std::unique_ptr<ConfigurationWindow> form(StartUp(*app));
  LangStore().CurrentLCID = language;
  ASSERT_NE(form, nullptr);
  // StartUp also records the window it returns in the global theConfigurationWindow.
  EXPECT_EQ(theConfigurationWindow, form.get());
  EXPECT_FALSE(form->isVisible()) << "the event loop shows it";
  ASSERT_NE(startupPasswordPrompt, nullptr);
  EXPECT_FALSE(startupPasswordPrompt->isVisible());
  EXPECT_EQ(QApplication::applicationName(), "Kervolund Recovery Tool");
  EXPECT_FALSE(app->styleSheet().isEmpty());
  EXPECT_TRUE(dialogs.messages.isEmpty());
  EndStartedProgram(*app, form);
}

TEST(StartUp, TraceSaysWhichFilesWereFound) {
  DialogRecorder dialogs;
  TTempDir dir("krt-startup");
  const std::string traceFile = dir / "trace.log";
  setenv("KRT_TRACE", traceFile.c_str(), 1);
  // The trace is reset after both setting and clearing KRT_TRACE, so that each change of the
  // variable is taken up.
  ResetTraceForTests();
  const uint32_t language = LangStore().CurrentLCID;
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  std::unique_ptr<ConfigurationWindow> form(StartUp(*app));
  LangStore().CurrentLCID = language;
  unsetenv("KRT_TRACE");
  ResetTraceForTests();
  const std::string trace = ReadFileBytes(traceFile);
  // A build folder: everything beside the program.
  const std::string programDir = ProgramDir();
  // Only the deployment file must be marked found; the two settings-file lines are matched without
  // any found or missing mark, so either outcome passes.
  EXPECT_NE(trace.find("files: deployment file: " + programDir + "kervolund-deploy.ini (found)"),
            std::string::npos)
      << trace;
  EXPECT_NE(trace.find("files: settings file: " + programDir + "kervolund.ini"), std::string::npos)
      << trace;
  EXPECT_NE(trace.find("files: settings file: " + programDir + "krt_gui_config_test.ini"),
            std::string::npos)
      << trace;
  EndStartedProgram(*app, form);
}

}  // namespace
