// The company and folder choice dialogs on their own.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "backup.h"
#include "choose_folder.h"
#include "choose_podmiot.h"
#include "config_test_support.h"
#include "working_state.h"

namespace {

class FolderDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Work().Backup = std::make_unique<TBackup>();
    owner_.show();
  }
  void TearDown() override { ResetWorkingState(); }

  std::unique_ptr<TChooseFolderForm> Make(const std::string& roboczy, const std::string& folder) {
    Work().Backup->bckset.roboczy = roboczy;
    Work().Backup->bckset.folder = folder;
    return std::make_unique<TChooseFolderForm>(&owner_);
  }

  QWidget owner_;
  TDialogRecorder dialogs_;
  TTempDir dir_{"krt-folders"};
};

TEST_F(FolderDialogTest, DefaultsDecideTheCheckBoxAndTheFields) {
  struct Case {
    std::string roboczy, folder;
    bool checked;
  };
  for (const Case& c : {Case{"/w/", "/a/", true}, Case{"/w/", "", false}, Case{"", "/a/", false},
                        Case{"", "", false}}) {
    owner_.show();
    auto d = Make(c.roboczy, c.folder);
    EXPECT_FALSE(owner_.isVisible()) << "the folder dialog hides its owner";
    EXPECT_TRUE(d->cc);
    EXPECT_EQ(d->CheckBox1->isChecked(), c.checked) << c.roboczy << "|" << c.folder;
    EXPECT_EQ(d->CheckBox1->isEnabled(), c.checked);
    for (QWidget* w : {static_cast<QWidget*>(d->Edit1), static_cast<QWidget*>(d->Edit4),
                       static_cast<QWidget*>(d->Label1), static_cast<QWidget*>(d->Label4)})
      EXPECT_EQ(w->isEnabled(), !c.checked) << w->objectName().toStdString();
    EXPECT_TRUE(d->BitBtn1->isEnabled());
    EXPECT_TRUE(d->BitBtn2->isEnabled());
    EXPECT_EQ(d->Edit1->text().toStdString(), c.roboczy);
    EXPECT_EQ(d->Edit4->text().toStdString(), c.folder);
  }
}

TEST_F(FolderDialogTest, TextsAndCaption) {
  auto d = Make("", "");
  EXPECT_EQ(d->Label1->text(), "2.1 " + T(2126312121));
  EXPECT_EQ(d->Label4->text(), "2.2 " + T(2067773657));
  EXPECT_EQ(d->CheckBox1->text(), T(36493561));
  EXPECT_EQ(d->BitBtn3->text(), T(140532314));
  EXPECT_TRUE(d->windowTitle().startsWith("Kervolund Recovery Tool "));
  EXPECT_EQ(d->size(), QSize(424, 315));
}

TEST_F(FolderDialogTest, CheckBoxTogglesTheFieldsAndBrowsingStillReplaces) {
  auto d = Make("/w/", "/a/");
  d->CheckBox1->click();
  EXPECT_TRUE(d->Edit1->isEnabled());
  d->Edit1->setText("/typed/");
  d->CheckBox1->click();
  EXPECT_FALSE(d->Edit1->isEnabled());
  EXPECT_EQ(d->Edit1->text(), "/typed/") << "checking again does not bring the default back";

  // Browsing replaces a disabled field; a cancelled browse leaves it.
  dialogs_.nextDir = QString::fromStdString(dir_.Path());
  d->BitBtn1->click();
  EXPECT_EQ(d->Edit1->text(), QString::fromStdString(dir_.Path() + "/"));
  EXPECT_EQ(dialogs_.dirTitles.value(0), T(510416177));
  dialogs_.nextDir.clear();
  d->BitBtn2->click();
  EXPECT_EQ(d->Edit4->text(), "/a/");
  EXPECT_EQ(dialogs_.dirTitles.value(1), T(1241591625));
  // A folder that does not exist counts as no answer.
  dialogs_.nextDir = QString::fromStdString(dir_ / "missing");
  d->BitBtn2->click();
  EXPECT_EQ(d->Edit4->text(), "/a/");

  d->BitBtn3->click();
  EXPECT_FALSE(d->cc);
  EXPECT_EQ(Work().Backup->bckset.roboczy, dir_.Path() + "/");
  EXPECT_EQ(Work().Backup->bckset.folder, "/a/");
  EXPECT_TRUE(dialogs_.endCodes.empty());
}

TEST_F(FolderDialogTest, ConfirmRules) {
  struct Case {
    QString working, archive;
    bool accepted;
  };
  for (const Case& c : {Case{"", "/a/", false}, Case{" ", "", true}, Case{"/w", "", true},
                        Case{"/w", "/a", true}}) {
    dialogs_.messages.clear();
    auto d = Make("old-w", "old-a");
    d->CheckBox1->click();
    d->Edit1->setText(c.working);
    d->Edit4->setText(c.archive);
    d->BitBtn3->click();
    EXPECT_EQ(!d->cc, c.accepted) << c.working.toStdString();
    if (c.accepted) {
      EXPECT_TRUE(dialogs_.messages.isEmpty());
      EXPECT_EQ(Work().Backup->bckset.roboczy, c.working.toStdString()) << "stored as it stands";
      EXPECT_EQ(Work().Backup->bckset.folder, c.archive.toStdString());
    } else {
      EXPECT_EQ(dialogs_.messages.join("|"), T(341582801));
      EXPECT_EQ(Work().Backup->bckset.roboczy, "old-w");
      EXPECT_EQ(d->Edit4->text(), c.archive) << "the entered values stay";
    }
  }
}

TEST_F(FolderDialogTest, ClosingOtherwiseEndsTheProcess) {
  auto d = Make("/w/", "/a/");
  d->show();
  d->close();
  EXPECT_EQ(dialogs_.endCodes, std::vector<int>{0});
  EXPECT_EQ(Work().Backup->bckset.roboczy, "/w/");

  auto e = Make("/w/", "/a/");
  e->show();
  QTest::keyClick(e.get(), Qt::Key_Escape);
  EXPECT_EQ(dialogs_.endCodes, (std::vector<int>{0, 0}));
}

class CompanyDialogTest : public ::testing::Test {
 protected:
  void TearDown() override { ResetWorkingState(); }
  TDialogRecorder dialogs_;
  QWidget owner_;
  TPodmiotRec a_{"", "vindle_A", "1"}, b_{"", "vindle_B", "1"};
};

TEST_F(CompanyDialogTest, OkWithoutAChoiceDoesNothing) {
  TChoosePodmiot d(&owner_);
  int calls = 0;
  d.getBaseSettings = [&] { ++calls; };
  d.SetLines({{"Same", &a_}, {"Same", &b_}});
  d.show();
  d.BitBtn1->click();
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(d.cc);
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(d.Label1->text(), T(1497217098));
  EXPECT_EQ(d.windowTitle(), "ChoosePodmiot");
}

TEST_F(CompanyDialogTest, OkStoresTheChosenEntryThenRunsTheSetUpHidden) {
  TChoosePodmiot d(&owner_);
  bool hiddenDuringSetUp = false;
  std::string nameDuringSetUp;
  d.getBaseSettings = [&] {
    hiddenDuringSetUp = !d.isVisible();
    nameDuringSetUp = Work().pd_db_name;
  };
  // Lines with the same text still stand for their own entries.
  d.SetLines({{"Same", &a_}, {"Same", &b_}});
  d.show();
  d.ComboBox1->setCurrentIndex(1);
  d.BitBtn1->click();
  EXPECT_TRUE(hiddenDuringSetUp);
  EXPECT_EQ(nameDuringSetUp, "vindle_B");
  EXPECT_FALSE(d.cc);
  EXPECT_FALSE(d.isVisible());
  EXPECT_TRUE(dialogs_.endCodes.empty());
}

TEST_F(CompanyDialogTest, ClosingOtherwiseEndsTheProcess) {
  TChoosePodmiot d(&owner_);
  d.SetLines({});
  d.show();
  d.close();
  EXPECT_EQ(dialogs_.endCodes, std::vector<int>{0});
}

}  // namespace
