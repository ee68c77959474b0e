// The windows under the window theme: grey text that can be read, the keyboard, and Qt's own
// texts in the chosen language. What each window looks like through the program's start-up, on
// each screen and in each language, is measured by the look tests (tests/gui/look).

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <cmath>
#include <fstream>
#include <functional>

#include "app/configuration_window.h"
#include "app/startup.h"
#include "app/theme.h"
#include "catalog/company_choice_dialog.h"
#include "catalog/folder_choice_dialog.h"
#include "config_test_support.h"
#include "i18n/lang_store.h"
#include "i18n/text_ids.h"
#include "jobs/backup.h"
#include "session/working_state.h"
#include "ui/main_window.h"
#include "ui/password_prompt.h"
#include "ui/wait_window.h"
#include "widgets/form_style.h"

namespace {

QApplication& App() { return *qobject_cast<QApplication*>(QCoreApplication::instance()); }

class WindowLookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ApplyTheme(App(), kThemeName));
    Work().backupEngine = std::make_unique<TBackupEngine>();
  }
  void TearDown() override {
    App().setStyleSheet(QString());
    LangStore().CurrentLCID = 2057;
    ResetWorkingState();
  }
  TTempDir dir_{"krt-look"};
  DialogRecorder dialogs_;
};

double Luminance(const QColor& c) {
  auto channel = [](double v) {
    v /= 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// Contrast of a control's text with its background as drawn: the darkest pixel is the text, the
// commonest the background. Antialiasing can only make the figure lower than the colours'.
double DrawnContrast(QWidget* control) {
  // Through the window, since a label draws no background of its own.
  QWidget* window = control->window();
  const QImage image =
      window->grab(QRect(control->mapTo(window, QPoint(0, 0)), control->size())).toImage();
  QMap<QRgb, int> counts;
  QColor darkest(Qt::white);
  // Inside the frame, so a border is neither text nor background.
  for (int y = 3; y < image.height() - 3; ++y) {
    for (int x = 3; x < image.width() - 3; ++x) {
      const QColor c = image.pixelColor(x, y);
      ++counts[c.rgb()];
      if (Luminance(c) < Luminance(darkest)) darkest = c;
    }
  }
  QRgb background = 0;
  int most = 0;
  for (auto it = counts.begin(); it != counts.end(); ++it)
    if (it.value() > most) most = it.value(), background = it.key();
  const double a = Luminance(QColor(background)), b = Luminance(darkest);
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

TEST_F(WindowLookTest, DisabledTextIsReadable) {
  std::ofstream(SettingsPath(dir_)) << "[Main]\n";
  ConfigurationWindow config(SettingsPath(dir_));
  Work().backupEngine->backupSettings.archiveFolder = "/srv/archive/";
  Work().backupEngine->backupSettings.workingFolder = "/srv/work/";
  FolderChoiceDialog folders(nullptr);
  config.show();
  folders.show();
  // The built-in settings disable the login captions; the default folders disable the fields.
  const std::vector<QWidget*> disabled = {config.instanceOrFileLabel, config.instanceOrFileEdit,
                                          config.userNameLabel,       config.passwordLabel,
                                          folders.workingFolderEdit,  folders.archiveFolderEdit,
                                          folders.workingFolderLabel, folders.archiveFolderLabel};
  for (QWidget* control : disabled) {
    ASSERT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    EXPECT_GE(DrawnContrast(control), 4.5) << control->objectName().toStdString();
  }
  folders.closingEndsProgram = false;
}

TEST_F(WindowLookTest, EnterActivatesTheFocusedOrDefaultButtonOfTheFirstWindow) {
  // A kind the window cannot connect with: OK shows one message and nothing else.
  std::ofstream(SettingsPath(dir_)) << "[Main]\nDataBaseType=3\n";
  ConfigurationWindow f(SettingsPath(dir_));
  f.show();
  QApplication::setActiveWindow(&f);
  f.useDefaultSettingsCheck->click();
  for (QWidget* target :
       {static_cast<QWidget*>(f.okButton), static_cast<QWidget*>(f.instanceOrFileEdit),
        static_cast<QWidget*>(f.passwordEdit)}) {
    dialogs_.messages.clear();
    target->setFocus(Qt::TabFocusReason);
    RunOkFlow(f, [&] { QTest::keyClick(target, Qt::Key_Return); });
    ASSERT_EQ(dialogs_.messages.size(), 1) << target->objectName().toStdString();
    EXPECT_TRUE(dialogs_.messages[0].startsWith(T(TextId::CannotConnect)))
        << target->objectName().toStdString();
    EXPECT_EQ(QApplication::focusWidget(), target) << "the focus comes back after connecting";
  }
  EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the busy cursor is gone";
}

TEST_F(WindowLookTest, QtOwnTextsFollowTheChosenLanguage) {
  ASSERT_TRUE(LoadQtTranslations(App(), 1045));
  EXPECT_NE(QCoreApplication::translate("QPlatformTheme", "&Yes"), "&Yes");
  EXPECT_NE(QCoreApplication::translate("QFileDialog", "Look in:"), "Look in:");
  LoadQtTranslations(App(), 2057);
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), "&Yes");
}

}  // namespace
