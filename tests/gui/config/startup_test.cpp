// Start-up: the theme and the windows it creates.

#include <gtest/gtest.h>

#include <QApplication>

#include "config_test_support.h"
#include "configuration_window.h"
#include "lang_store.h"
#include "password_prompt.h"
#include "startup.h"
#include "theme.h"

namespace {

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
  app->setStyleSheet(QString());
  EXPECT_FALSE(ApplyTheme(*app, "No Such Theme"));
  EXPECT_EQ(dialogs.messages.size(), 1);
  EXPECT_TRUE(dialogs.messages.value(0).contains("No Such Theme"));
  EXPECT_TRUE(app->styleSheet().isEmpty());
}

TEST(StartUp, CreatesTheConfigurationWindowAndTheHiddenPrompt) {
  DialogRecorder dialogs;
  const uint32_t language = LangStore().CurrentLCID;
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  std::unique_ptr<ConfigurationWindow> form(StartUp(*app));
  LangStore().CurrentLCID = language;
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(theConfigurationWindow, form.get());
  EXPECT_FALSE(form->isVisible()) << "the event loop shows it";
  ASSERT_NE(startupPasswordPrompt, nullptr);
  EXPECT_FALSE(startupPasswordPrompt->isVisible());
  EXPECT_EQ(QApplication::applicationName(), "Kervolund Recovery Tool");
  EXPECT_FALSE(app->styleSheet().isEmpty());
  EXPECT_TRUE(dialogs.messages.isEmpty());
  app->setStyleSheet(QString());
  delete startupPasswordPrompt;
  startupPasswordPrompt = nullptr;
  form.reset();
  ResetWorkingState();
}

}  // namespace
