// What a screen reader finds in the accessibility tree: every control that takes the focus has a
// name, fields are named by their labels (which are their buddies), and buttons whose caption
// says nothing ("...", "OK" under the list) have names of their own.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <fstream>

#include "app/configuration_window.h"
#include "catalog/company_choice_dialog.h"
#include "catalog/folder_choice_dialog.h"
#include "gui_test_support.h"
#include "i18n/lang_store.h"
#include "i18n/text_ids.h"
#include "session/working_state.h"
#include "ui/password_prompt.h"
#include "ui/wait_window.h"
#include "widgets/dialogs.h"

namespace {

QString T(uint32_t id) { return QString::fromStdString(LangStore().Text(id)); }

QString AccessibleName(QWidget* w) {
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
  return a ? a->text(QAccessible::Name) : QString();
}

// Every visible control of window that takes the focus, with no accessible name.
QStringList Unnamed(QWidget* window) {
  QStringList unnamed;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (w->objectName().isEmpty() || w->objectName().startsWith("qt_")) continue;
    if (!w->isVisibleTo(window) || w->focusPolicy() == Qt::NoFocus) continue;
    const QString name = AccessibleName(w);
    if (name.trimmed().isEmpty() || name == "...") unnamed << w->objectName();
  }
  return unnamed;
}

// The field's label is its buddy, and the tree names the field after it.
void ExpectLabelled(QLabel* label, QWidget* field) {
  EXPECT_EQ(label->buddy(), field) << label->objectName().toStdString();
  EXPECT_EQ(AccessibleName(field), label->text()) << field->objectName().toStdString();
}

// Every Tab stop of window is a control a user can see and knows by name: no scroll area or
// other holder takes the focus, and each scroll area is named for the screen reader.
void ExpectEveryTabStopSeenAndNamed(QWidget* window) {
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(window) || !(w->focusPolicy() & Qt::TabFocus)) continue;
    EXPECT_FALSE(qobject_cast<QAbstractScrollArea*>(w) && !qobject_cast<QAbstractItemView*>(w))
        << window->objectName().toStdString() << ": a scroll area takes the focus";
    EXPECT_FALSE(w->objectName().isEmpty()) << window->objectName().toStdString() << ": an unnamed "
                                            << w->metaObject()->className() << " takes the focus";
  }
  for (QScrollArea* area : window->findChildren<QScrollArea*>())
    EXPECT_FALSE(AccessibleName(area).isEmpty()) << window->objectName().toStdString();
}

class Accessibility : public ::testing::Test, public MainWindowFixture {};

// Alt + a letter reaches every command of the main window, each its own letter.
TEST_F(Accessibility, TheMainWindowsCommandsHaveMnemonicsOfTheirOwn) {
  for (const uint32_t lang : {2057u, 1045u}) {
    SwitchLanguage(lang);
    ShowMainWindow();
    QList<QKeySequence> keys;
    for (QPushButton* b : {mainWindow->restoreChosenButton, mainWindow->makeBackupButton,
                           mainWindow->restoreFromFileButton, mainWindow->changeSettingsButton}) {
      const QKeySequence key = QKeySequence::mnemonic(b->text());
      EXPECT_FALSE(key.isEmpty()) << b->text().toStdString();
      EXPECT_FALSE(keys.contains(key)) << b->text().toStdString();
      keys << key;
      // The screen reader reads the caption, not the marker.
      if (b != mainWindow->restoreChosenButton) {
        EXPECT_FALSE(AccessibleName(b).contains('&'));
      }
    }
  }
  SwitchLanguage(2057);
}

TEST_F(Accessibility, NoWindowHasAnInvisibleTabStopAndTheBusyBarIsNamed) {
  for (const uint32_t lang : {2057u, 1045u}) {
    SwitchLanguage(lang);
    ShowMainWindow();
    mainWindow->changeSettingsButton->click();
    ExpectEveryTabStopSeenAndNamed(mainWindow);
    EXPECT_EQ(AccessibleName(mainWindow->findChild<QScrollArea*>()), mainWindow->windowTitle());
    FolderChoiceDialog folders(nullptr);
    folders.show();
    ExpectEveryTabStopSeenAndNamed(&folders);
    folders.closingEndsProgram = false;
    PasswordPrompt prompt;
    prompt.show();
    ExpectEveryTabStopSeenAndNamed(&prompt);
    WaitWindow wait;
    EXPECT_EQ(AccessibleName(wait.busyBar), T(TextId::WaitOperating));
  }
  SwitchLanguage(2057);
}

// In its hint state the password line is an empty password line described by the hint, not a
// plain line whose value is the hint.
TEST_F(Accessibility, ThePasswordLineIsReadAsAnEmptyPasswordLine) {
  for (const uint32_t lang : {2057u, 1045u}) {
    SwitchLanguage(lang);
    PasswordPrompt prompt;
    prompt.show();
    ASSERT_TRUE(prompt.showsHint());
    QAccessibleInterface* line = QAccessible::queryAccessibleInterface(prompt.passwordEdit);
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->state().passwordEdit);
    EXPECT_EQ(line->text(QAccessible::Value), "");
    EXPECT_EQ(line->text(QAccessible::Name), prompt.requestLabel->text());
    EXPECT_EQ(line->text(QAccessible::Description), PromptHint);
  }
  SwitchLanguage(2057);
}

TEST_F(Accessibility, TheMainWindowNamesItsListAndItsWordlessButtons) {
  for (const uint32_t lang : {2057u, 1045u}) {
    SwitchLanguage(lang);
    ShowMainWindow();
    mainWindow->changeSettingsButton->click();
    EXPECT_EQ(AccessibleName(mainWindow->restoreChosenButton), T(TextId::RestoreChosenArchiveName));
    EXPECT_EQ(AccessibleName(mainWindow->archiveGrid), T(TextId::ArchiveListName));
    EXPECT_EQ(AccessibleName(mainWindow->browseArchiveFolderButton),
              T(TextId::ChooseArchiveFolderTitle));
    EXPECT_EQ(AccessibleName(mainWindow->browseWorkingFolderButton),
              T(TextId::ChooseWorkingFolderTitle));
    ExpectLabelled(mainWindow->archiveFolderLabel, mainWindow->archiveFolderEdit);
    ExpectLabelled(mainWindow->workingFolderLabel, mainWindow->workingFolderEdit);
    EXPECT_EQ(mainWindow->fromListLabel->buddy(), mainWindow->archiveGrid);
    EXPECT_TRUE(Unnamed(mainWindow).isEmpty()) << Unnamed(mainWindow).join(",").toStdString();
  }
  SwitchLanguage(2057);
}

TEST_F(Accessibility, TheOtherWindowsNameEveryFieldAndButton) {
  TTempDir dir;
  const std::string settings = dir / "kervolund.ini";
  std::ofstream(settings) << "[Main]\nDataBaseType=2\n";
  ConfigurationWindow config(settings);
  config.useDefaultSettingsCheck->click();  // the Access file's browse button shows
  config.show();
  EXPECT_EQ(AccessibleName(config.browseAccessFileButton), T(TextId::ChooseAccessFileName));
  ExpectLabelled(config.instanceOrFileLabel, config.instanceOrFileEdit);
  EXPECT_EQ(config.userNameLabel->buddy(), config.userNameEdit);
  EXPECT_EQ(config.passwordLabel->buddy(), config.passwordEdit);
  EXPECT_TRUE(Unnamed(&config).isEmpty()) << Unnamed(&config).join(",").toStdString();

  FolderChoiceDialog folders(nullptr);
  folders.show();
  ExpectLabelled(folders.workingFolderLabel, folders.workingFolderEdit);
  ExpectLabelled(folders.archiveFolderLabel, folders.archiveFolderEdit);
  EXPECT_EQ(AccessibleName(folders.browseWorkingFolderButton), T(TextId::ChooseWorkingFolderTitle));
  EXPECT_EQ(AccessibleName(folders.browseArchiveFolderButton), T(TextId::ChooseArchiveFolderTitle));
  EXPECT_TRUE(Unnamed(&folders).isEmpty()) << Unnamed(&folders).join(",").toStdString();
  folders.closingEndsProgram = false;

  CompanyChoiceDialog companies(nullptr);
  companies.show();
  ExpectLabelled(companies.promptLabel, companies.companyCombo);
  EXPECT_TRUE(Unnamed(&companies).isEmpty()) << Unnamed(&companies).join(",").toStdString();
  companies.closingEndsProgram = false;

  PasswordPrompt prompt;
  prompt.show();
  ExpectLabelled(prompt.requestLabel, prompt.passwordEdit);
  EXPECT_TRUE(Unnamed(&prompt).isEmpty()) << Unnamed(&prompt).join(",").toStdString();
}

}  // namespace
