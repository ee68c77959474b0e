// What a screen reader finds in the accessibility tree: every control that takes the focus has a
// name, fields are named by their labels (which are their buddies), and buttons whose caption
// says nothing ("...", "OK" under the list) have names of their own.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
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

class Accessibility : public ::testing::Test, public MainWindowFixture {};

TEST_F(Accessibility, TheMainWindowNamesItsListAndItsWordlessButtons) {
  for (const uint32_t lang : {2057u, 1045u}) {
    LangStore().ChangeLang(lang);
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
  LangStore().ChangeLang(2057);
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
