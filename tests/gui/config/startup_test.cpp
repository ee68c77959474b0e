// Start-up: the theme and the windows it creates.

#include <gtest/gtest.h>

#include <QApplication>

#include "config_test_support.h"
#include "form1.h"
#include "lang_store.h"
#include "pwdbox.h"
#include "startup.h"
#include "theme.h"

namespace {

TEST(Theme, AppliesTheCompiledStyleSheet) {
  TDialogRecorder dialogs;
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  ASSERT_TRUE(ApplyTheme(*app, "KERVOLUND Vindle"));
  EXPECT_TRUE(app->styleSheet().contains("QPushButton"));
  EXPECT_TRUE(dialogs.messages.isEmpty());
  app->setStyleSheet(QString());
}

TEST(Theme, FailureShowsAnErrorAndKeepsTheStandardLook) {
  TDialogRecorder dialogs;
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  app->setStyleSheet(QString());
  EXPECT_FALSE(ApplyTheme(*app, "No Such Theme"));
  EXPECT_EQ(dialogs.messages.size(), 1);
  EXPECT_TRUE(dialogs.messages.value(0).contains("No Such Theme"));
  EXPECT_TRUE(app->styleSheet().isEmpty());
}

TEST(StartUp, CreatesTheConfigurationWindowAndTheHiddenPrompt) {
  TDialogRecorder dialogs;
  const uint32_t language = LangStore().CurrentLCID;
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  std::unique_ptr<TForm1> form(StartUp(*app));
  LangStore().CurrentLCID = language;
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(Form1, form.get());
  EXPECT_FALSE(form->isVisible()) << "the event loop shows it";
  ASSERT_NE(pwdbox, nullptr);
  EXPECT_FALSE(pwdbox->isVisible());
  EXPECT_EQ(QApplication::applicationName(), "Kervolund Recovery Tool");
  EXPECT_FALSE(app->styleSheet().isEmpty());
  EXPECT_TRUE(dialogs.messages.isEmpty());
  app->setStyleSheet(QString());
  delete pwdbox;
  pwdbox = nullptr;
  form.reset();
  ResetWorkingState();
}

}  // namespace
