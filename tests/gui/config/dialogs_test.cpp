// The company and folder choice dialogs on their own.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "catalog/company_choice_dialog.h"
#include "catalog/folder_choice_dialog.h"
#include "config_test_support.h"
#include "i18n/text_ids.h"
#include "jobs/backup.h"
#include "session/working_state.h"
#include "widgets/form_style.h"

namespace {

// SetUp gives the working state a fresh backup engine for Make to fill. The owner is shown so that
// tests can see the dialog hide it.
class FolderDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Work().backupEngine = std::make_unique<TBackupEngine>();
    owner_.show();
  }
  void TearDown() override { ResetWorkingState(); }

  std::unique_ptr<FolderChoiceDialog> Make(const std::string& workingFolder,
                                           const std::string& folder) {
    // Both folders are set before construction, because the expectations below show the dialog
    // taking its fields from them as it is built.
    Work().backupEngine->backupSettings.workingFolder = workingFolder;
    Work().backupEngine->backupSettings.archiveFolder = folder;
    return std::make_unique<FolderChoiceDialog>(&owner_);
  }

  QWidget owner_;
  DialogRecorder dialogs_;
  TTempDir dir_{"krt-folders"};
};

TEST_F(FolderDialogTest, DefaultsDecideTheCheckBoxAndTheFields) {
  struct Case {
    std::string workingFolder, folder;
    bool checked;
  };
  // The box is checked, and enabled, only when both folders are non-empty. The fields are enabled
  // exactly when the box is unchecked, and the browse buttons always are.
  for (const Case& c : {Case{"/w/", "/a/", true}, Case{"/w/", "", false}, Case{"", "/a/", false},
                        Case{"", "", false}}) {
    // Shown again on each pass, because the previous dialog hid it.
    owner_.show();
    auto d = Make(c.workingFolder, c.folder);
    EXPECT_FALSE(owner_.isVisible()) << "the folder dialog hides its owner";
    EXPECT_TRUE(d->closingEndsProgram);
    EXPECT_EQ(d->useDefaultFoldersCheck->isChecked(), c.checked)
        << c.workingFolder << "|" << c.folder;
    EXPECT_EQ(d->useDefaultFoldersCheck->isEnabled(), c.checked);
    for (QWidget* w :
         {static_cast<QWidget*>(d->workingFolderEdit), static_cast<QWidget*>(d->archiveFolderEdit),
          static_cast<QWidget*>(d->workingFolderLabel),
          static_cast<QWidget*>(d->archiveFolderLabel)})
      EXPECT_EQ(w->isEnabled(), !c.checked) << w->objectName().toStdString();
    EXPECT_TRUE(d->browseWorkingFolderButton->isEnabled());
    EXPECT_TRUE(d->browseArchiveFolderButton->isEnabled());
    EXPECT_EQ(d->workingFolderEdit->text().toStdString(), c.workingFolder);
    EXPECT_EQ(d->archiveFolderEdit->text().toStdString(), c.folder);
  }
}

TEST_F(FolderDialogTest, TextsAndCaption) {
  auto d = Make("", "");
  EXPECT_EQ(d->workingFolderLabel->text(), "2.1 " + T(TextId::SpecifyWorkingFolderHeading));
  EXPECT_EQ(d->archiveFolderLabel->text(), "2.2 " + T(TextId::SpecifyArchiveFolderHeading));
  EXPECT_EQ(d->useDefaultFoldersCheck->text(), T(TextId::UseDefaultFolders));
  EXPECT_EQ(d->nextButton->text(), T(TextId::ConfirmButton));
  EXPECT_TRUE(d->windowTitle().startsWith("Kervolund Recovery Tool "));
  EXPECT_EQ(d->size(), QSize(424, 315));
}

TEST_F(FolderDialogTest, CheckBoxTogglesTheFieldsAndBrowsingStillReplaces) {
  auto d = Make("/w/", "/a/");
  d->useDefaultFoldersCheck->click();
  EXPECT_TRUE(d->workingFolderEdit->isEnabled());
  d->workingFolderEdit->setText("/typed/");
  d->useDefaultFoldersCheck->click();
  EXPECT_FALSE(d->workingFolderEdit->isEnabled());
  EXPECT_EQ(d->workingFolderEdit->text(), "/typed/")
      << "checking again does not bring the default back";

  // Browsing replaces a disabled field; a cancelled browse leaves it.
  dialogs_.nextDir = QString::fromStdString(dir_.Path());
  d->browseWorkingFolderButton->click();
  // A browsed folder gets a trailing slash appended.
  EXPECT_EQ(d->workingFolderEdit->text(), QString::fromStdString(dir_.Path() + "/"));
  EXPECT_EQ(dialogs_.dirTitles.value(0), T(TextId::ChooseWorkingFolderTitle));
  dialogs_.nextDir.clear();
  d->browseArchiveFolderButton->click();
  EXPECT_EQ(d->archiveFolderEdit->text(), "/a/");
  EXPECT_EQ(dialogs_.dirTitles.value(1), T(TextId::ChooseArchiveFolderTitle));
  // A folder that does not exist counts as no answer.
  dialogs_.nextDir = QString::fromStdString(dir_ / "missing");
  d->browseArchiveFolderButton->click();
  EXPECT_EQ(d->archiveFolderEdit->text(), "/a/");

  // Confirming stores the folders and clears closingEndsProgram without ending the process.
  d->nextButton->click();
  EXPECT_FALSE(d->closingEndsProgram);
  EXPECT_EQ(Work().backupEngine->backupSettings.workingFolder, dir_.Path() + "/");
  EXPECT_EQ(Work().backupEngine->backupSettings.archiveFolder, "/a/");
  EXPECT_TRUE(dialogs_.endCodes.empty());
}

TEST_F(FolderDialogTest, ConfirmRules) {
  struct Case {
    QString working, archive;
    bool accepted;
  };
  // Only an empty working folder is refused. A lone blank is accepted untrimmed, and the archive
  // folder may be empty. Typed folders are stored without the slash that browsing adds.
  for (const Case& c : {Case{"", "/a/", false}, Case{" ", "", true}, Case{"/w", "", true},
                        Case{"/w", "/a", true}}) {
    dialogs_.messages.clear();
    // The old values show that a refusal leaves the stored settings untouched.
    auto d = Make("old-w", "old-a");
    // Both defaults are non-empty, so the box starts checked and this click unchecks it.
    d->useDefaultFoldersCheck->click();
    d->workingFolderEdit->setText(c.working);
    d->archiveFolderEdit->setText(c.archive);
    d->nextButton->click();
    EXPECT_EQ(!d->closingEndsProgram, c.accepted) << c.working.toStdString();
    if (c.accepted) {
      EXPECT_TRUE(dialogs_.messages.isEmpty());
      EXPECT_EQ(Work().backupEngine->backupSettings.workingFolder, c.working.toStdString())
          << "stored as it stands";
      EXPECT_EQ(Work().backupEngine->backupSettings.archiveFolder, c.archive.toStdString());
    } else {
      EXPECT_EQ(dialogs_.messages.join("|"), T(TextId::WorkingFolderMissing));
      EXPECT_EQ(Work().backupEngine->backupSettings.workingFolder, "old-w");
      EXPECT_EQ(d->archiveFolderEdit->text(), c.archive) << "the entered values stay";
    }
  }
}

// Both close() and Escape end the process with code 0 through the hook; the stored folders stay as
// they were.
TEST_F(FolderDialogTest, ClosingOtherwiseEndsTheProcess) {
  auto d = Make("/w/", "/a/");
  d->show();
  d->close();
  EXPECT_EQ(dialogs_.endCodes, std::vector<int>{0});
  EXPECT_EQ(Work().backupEngine->backupSettings.workingFolder, "/w/");

  auto e = Make("/w/", "/a/");
  e->show();
  QTest::keyClick(e.get(), Qt::Key_Escape);
  EXPECT_EQ(dialogs_.endCodes, (std::vector<int>{0, 0}));
}

class CompanyDialogTest : public ::testing::Test {
 protected:
  void TearDown() override { ResetWorkingState(); }
  DialogRecorder dialogs_;
  QWidget owner_;
  // The entries are fixture members, so the pointers in the lines stay valid while each dialog, a
  // local of its test, exists.
  CompanyEntry a_{"", "vindle_A", "1"}, b_{"", "vindle_B", "1"};
};

// With no current choice, OK neither runs onCompanyChosen nor closes the dialog.
TEST_F(CompanyDialogTest, OkWithoutAChoiceDoesNothing) {
  CompanyChoiceDialog d(&owner_);
  int calls = 0;
  d.onCompanyChosen = [&] { ++calls; };
  d.setLines({{"Same", &a_}, {"Same", &b_}});
  d.show();
  d.okButton->click();
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(d.closingEndsProgram);
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(d.promptLabel->text(), T(TextId::ChooseCompany));
  // The program's title, as on every other window, not the form's internal name.
  EXPECT_EQ(d.windowTitle(), VersionCaption());
}

TEST_F(CompanyDialogTest, OkStoresTheChosenEntryThenRunsTheSetUpHidden) {
  CompanyChoiceDialog d(&owner_);
  bool hiddenDuringSetUp = false;
  std::string nameDuringSetUp;
  // The callback checks, at the moment it runs, that the dialog is already hidden and that the
  // chosen database name is already stored.
  d.onCompanyChosen = [&] {
    hiddenDuringSetUp = !d.isVisible();
    nameDuringSetUp = Work().productDatabaseName;
  };
  // Lines with the same text still stand for their own entries.
  d.setLines({{"Same", &a_}, {"Same", &b_}});
  d.show();
  // Index 1 picks b_, though both lines read "Same".
  d.companyCombo->setCurrentIndex(1);
  d.okButton->click();
  EXPECT_TRUE(hiddenDuringSetUp);
  EXPECT_EQ(nameDuringSetUp, "vindle_B");
  EXPECT_FALSE(d.closingEndsProgram);
  EXPECT_FALSE(d.isVisible());
  EXPECT_TRUE(dialogs_.endCodes.empty());
}

// Even with no lines to choose from, closing ends the process with code 0.
TEST_F(CompanyDialogTest, ClosingOtherwiseEndsTheProcess) {
  CompanyChoiceDialog d(&owner_);
  d.setLines({});
  d.show();
  d.close();
  EXPECT_EQ(dialogs_.endCodes, std::vector<int>{0});
}

}  // namespace
