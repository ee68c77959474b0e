// Every window in both languages under the window theme: captions that fit their controls,
// disabled text that can be read, the keyboard, and Qt's own texts in the chosen language.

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

#include "backup.h"
#include "company_choice_dialog.h"
#include "config_test_support.h"
#include "configuration_window.h"
#include "folder_choice_dialog.h"
#include "form_style.h"
#include "lang_store.h"
#include "main_window.h"
#include "password_prompt.h"
#include "startup.h"
#include "text_ids.h"
#include "theme.h"
#include "wait_window.h"
#include "working_state.h"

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

// Every caption shown in window that is wider than its control, or runs past the window.
std::vector<std::string> ClippedCaptions(QWidget* window) {
  std::vector<std::string> clipped;
  for (QWidget* control : window->findChildren<QWidget*>()) {
    auto* label = qobject_cast<QLabel*>(control);
    if (!label && !qobject_cast<QAbstractButton*>(control)) continue;
    if (!control->isVisibleTo(window) || (label && label->wordWrap())) continue;
    const int width = CaptionWidth(control);
    if (width == 0) continue;
    const int right = control->mapTo(window, QPoint(control->width(), 0)).x();
    if (width > CaptionRoom(control) || right > window->width())
      clipped.push_back(control->objectName().toStdString() + " (" + std::to_string(width) + " > " +
                        std::to_string(CaptionRoom(control)) + ")");
  }
  return clipped;
}

TEST_F(WindowLookTest, NoCaptionIsClippedInAnyWindowInEitherLanguage) {
  std::ofstream(SettingsPath(dir_)) << "[Main]\n";
  Work().backupEngine->backupSettings.archiveFolder = dir_.Path() + "/";
  Work().backupEngine->backupSettings.workingFolder = dir_.Path() + "/";
  for (const uint32_t lang : {2057u, 1045u}) {
    LangStore().CurrentLCID = lang;
    const std::string in = lang == 2057 ? "English: " : "Polish: ";
    // Each window as the user meets it; the configuration window in both of its kinds.
    const std::vector<std::pair<std::string, std::function<std::unique_ptr<QWidget>()>>> windows = {
        {"configuration window",
         [&] { return std::make_unique<ConfigurationWindow>(SettingsPath(dir_)); }},
        {"configuration window, Access",
         [&] {
           auto w = std::make_unique<ConfigurationWindow>(SettingsPath(dir_));
           w->useDefaultSettingsCheck->click();
           w->accessRadio->click();
           return std::unique_ptr<QWidget>(std::move(w));
         }},
        {"folder dialog", [] { return std::make_unique<FolderChoiceDialog>(nullptr); }},
        {"company dialog", [] { return std::make_unique<CompanyChoiceDialog>(nullptr); }},
        {"password prompt", [] { return std::make_unique<PasswordPrompt>(); }},
        {"wait window", [] { return std::make_unique<WaitWindow>(); }},
        {"main window", [] {
           auto owner = std::make_unique<QWidget>();
           auto* main = new MainWindow(owner.get());
           main->changeSettingsButton->click();  // the settings panel too
           return owner;
         }}};
    for (const auto& [name, make] : windows) {
      std::unique_ptr<QWidget> made = make();
      QWidget* window = made.get();
      if (auto* main = window->findChild<MainWindow*>()) window = main;
      window->ensurePolished();
      for (QWidget* c : window->findChildren<QWidget*>()) c->ensurePolished();
      const std::vector<std::string> clipped = ClippedCaptions(window);
      EXPECT_TRUE(clipped.empty()) << in << name << ": " << testing::PrintToString(clipped);
    }
  }
}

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
    QTest::keyClick(target, Qt::Key_Return);
    EXPECT_EQ(dialogs_.messages.join("|"), T(TextId::CannotConnect))
        << target->objectName().toStdString();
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
