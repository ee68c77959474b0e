// The OK flow of the configuration window against the stand-in server: which dialogs come up,
// what reaches the working state, and what the user is left with when a step fails.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "access_fixtures.h"
#include "backup.h"
#include "choose_folder.h"
#include "choose_podmiot.h"
#include "config_test_support.h"
#include "connection.h"
#include "form1.h"
#include "form2.h"
#include "ini_file.h"
#include "podmiot_manager.h"
#include "working_state.h"

namespace {

using Versions = std::vector<std::pair<int, std::string>>;
// A settings table without the short name.
const std::map<std::string, std::string> kNoRow{{"katalog_archiwum", ""}};

TSeedDb Company(const std::string& name, const std::string& archive, const std::string& work) {
  return {name,
          {{"katalog_archiwum", archive},
           {"folder_roboczy", work},
           {"skrocona_nazwa_firmy_podm", ""},
           {"encrypted_backup_pwd_v2", std::string(256, '0')}},
          Versions{{1, "5.0.0.0"}, {2, "5.2.0.1"}}};
}

// Confirms the folder dialog, naming a working folder when the company gave none.
void ConfirmFolders(QWidget* w) {
  auto* d = qobject_cast<TChooseFolderForm*>(w);
  ASSERT_NE(d, nullptr) << "expected the folder dialog";
  if (d->Edit1->text().isEmpty()) d->Edit1->setText("/w/");
  d->BitBtn3->click();
}

class OkFlowTest : public ::testing::Test {
 protected:
  void TearDown() override {
    form_.reset();
    ResetWorkingState();
  }
  TForm1& Open() {
    form_ = std::make_unique<TForm1>(SettingsPath(dir_));
    form_->show();
    return *form_;
  }
  // Own login typed into the window.
  void OwnLogin(TForm1& f, const std::string& server, const std::string& password) {
    f.CheckBox2->click();
    f.Edit1->setText(QString::fromStdString(server));
    f.Edit2->setText(TConfigServer::kUser);
    f.Edit3->setText(QString::fromStdString(password));
  }

  TTempDir dir_{"krt-okflow"};
  TDialogRecorder dialogs_;
  std::unique_ptr<TForm1> form_;
};

TEST_F(OkFlowTest, ServerWithVindleGoesStraightToTheFoldersAndTheMainWindow) {
  TConfigServer server({Company("vindle", "/arch/", "/work/"), Company("vindle_Nord", "x", "y")});
  TForm1& f = Open();
  OwnLogin(f, server.ServerText(), TConfigServer::kPassword);

  TModalScript script;
  bool hiddenDuringFolders = false;
  script.Add([&](QWidget* w) {
    hiddenDuringFolders = !f.isVisible();
    auto* d = qobject_cast<TChooseFolderForm*>(w);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->CheckBox1->isChecked());
    EXPECT_EQ(d->Edit1->text(), "/work/");
    EXPECT_EQ(d->Edit4->text(), "/arch/");
    d->Edit1->setText("/work2/");
    d->BitBtn3->click();
  });
  f.BitBtn1->click();

  EXPECT_EQ(script.Seen(), "TChooseFolderForm");
  EXPECT_TRUE(hiddenDuringFolders);
  EXPECT_TRUE(dialogs_.messages.isEmpty()) << dialogs_.messages.join("|").toStdString();
  TWorkingState& w = Work();
  EXPECT_EQ(w.pd_db_name, "vindle");
  EXPECT_EQ(w.Backup->bckset.roboczy, "/work2/");
  EXPECT_EQ(w.Backup->bckset.folder, "/arch/");
  EXPECT_EQ(w.baseVersion, "5.2.0.1");
  EXPECT_FALSE(w.CheckBox1) << "127.0.0.1 is not this computer's name";
  EXPECT_EQ(f.PodmiotManager(), nullptr) << "no catalogue consulted";
  ASSERT_NE(f.MainWindow(), nullptr);
  EXPECT_FALSE(f.isVisible());
  ASSERT_TRUE(w.ADOConnection1);
  EXPECT_TRUE(w.ADOConnection1->Connected());
  EXPECT_EQ(w.ADOCommand1.Connection(), w.ADOConnection1.get());
}

TEST_F(OkFlowTest, ServerWithoutVindleOffersTheCatalogue) {
  TConfigServer server({{"vindle_A", kNoRow, Versions{{1, "1"}}},
                        Company("Vindle_Nord", "/nord-arch/", "/nord-work/"),
                        {"vindle_", kNoRow, Versions{{1, "1"}}},
                        {"vindle2", kNoRow, Versions{{1, "1"}}},
                        {"vindle_Hidden", kNoRow, std::nullopt}});
  TForm1& f = Open();
  OwnLogin(f, server.ServerText(), TConfigServer::kPassword);

  TModalScript script;
  QStringList offered;
  script.Add([&](QWidget* w) {
    auto* d = qobject_cast<TChoosePodmiot*>(w);
    ASSERT_NE(d, nullptr) << "expected the company dialog";
    for (int i = 0; i < d->ComboBox1->count(); ++i) offered << d->ComboBox1->itemText(i);
    d->ComboBox1->setCurrentIndex(1);
    d->BitBtn1->click();
  });
  script.Add([&](QWidget* w) {
    auto* d = qobject_cast<TChooseFolderForm*>(w);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Edit1->text(), "/nord-work/");
    d->BitBtn3->click();
  });
  f.BitBtn1->click();

  EXPECT_EQ(offered.join(",").toStdString(), "A,Nord,vindle_,vindle2");
  EXPECT_EQ(script.Seen(), "TChoosePodmiot,TChooseFolderForm");
  EXPECT_TRUE(dialogs_.messages.isEmpty()) << dialogs_.messages.join("|").toStdString();
  EXPECT_EQ(Work().pd_db_name, "Vindle_Nord");
  EXPECT_EQ(Work().Backup->bckset.folder, "/nord-arch/");
  EXPECT_EQ(Work().baseVersion, "5.2.0.1");
  ASSERT_NE(f.PodmiotManager(), nullptr);
  EXPECT_EQ(f.PodmiotManager()->podmiotCount(), 5);
  EXPECT_NE(f.MainWindow(), nullptr);
}

TEST_F(OkFlowTest, NoCompanyDatabaseOpensTheFolderDialogDirectly) {
  TConfigServer server({{"other", {}, Versions{{1, "1"}}}});
  TForm1& f = Open();
  OwnLogin(f, server.ServerText(), TConfigServer::kPassword);
  TModalScript script;
  script.Add([](QWidget* w) {
    auto* d = qobject_cast<TChooseFolderForm*>(w);
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->CheckBox1->isEnabled()) << "no defaults were read";
    d->Edit1->setText("/w/");
    d->BitBtn3->click();
  });
  f.BitBtn1->click();
  EXPECT_EQ(script.Seen(), "TChooseFolderForm");
  EXPECT_TRUE(dialogs_.messages.isEmpty()) << dialogs_.messages.join("|").toStdString();
  EXPECT_EQ(Work().baseVersion, "");
  EXPECT_TRUE(Work().CheckBox1) << "keeps its initial state";
  EXPECT_TRUE(f.CheckBox1->isChecked());
  EXPECT_EQ(Work().Backup->bckset.roboczy, "/w/");
  EXPECT_NE(f.MainWindow(), nullptr);
}

TEST_F(OkFlowTest, WrongLoginLeavesTheWindowUsable) {
  TConfigServer server({Company("vindle", "/a/", "/w/")});
  TForm1& f = Open();
  OwnLogin(f, server.ServerText(), "wrong");
  TModalScript script;
  f.BitBtn1->click();
  EXPECT_EQ(dialogs_.messages.join("|"), T(1777355307));
  EXPECT_EQ(script.Seen(), "");
  EXPECT_TRUE(f.isVisible());
  EXPECT_TRUE(f.BitBtn1->isEnabled());
  EXPECT_EQ(Work().pwd_ver, 2) << "both attempts made";
  EXPECT_EQ(f.MainWindow(), nullptr);
  TBackup* first = Work().Backup.get();
  ASSERT_NE(first, nullptr);

  // Enter in the password field is OK: a new attempt with a fresh engine object.
  dialogs_.messages.clear();
  f.Edit3->setText("wrong again");
  QTest::keyClick(f.Edit3, Qt::Key_Return);
  EXPECT_EQ(dialogs_.messages.join("|"), T(1777355307));
  EXPECT_NE(Work().Backup.get(), nullptr);

  // And with the right password it goes on.
  dialogs_.messages.clear();
  f.Edit3->setText(TConfigServer::kPassword);
  script.Add(ConfirmFolders);
  QTest::keyClick(f.Edit3, Qt::Key_Enter);
  EXPECT_EQ(script.Seen(), "TChooseFolderForm");
  EXPECT_TRUE(dialogs_.messages.isEmpty());
  EXPECT_NE(f.MainWindow(), nullptr);
}

TEST_F(OkFlowTest, AlternateBuiltInStringAfterTheDefaultOneFails) {
  TConfigServer server({{"vindle_A", kNoRow, Versions{{1, "1"}}}});
  // The default string names a login the server does not know.
  TDeploymentSettings d =
      UseTestDeployment(server.ServerText(), TConfigServer::kUser, TConfigServer::kPassword);
  d.DefaultConnectionString = ScrambleText(
      "Provider=SQLOLEDB.1;Password=nope;User ID=nobody;"
      "Data Source=" +
      server.ServerText());
  SetDeployment(d);

  TForm1& f = Open();
  ASSERT_TRUE(f.CheckBox2->isChecked());
  TModalScript script;
  script.Add([](QWidget* w) {
    auto* c = qobject_cast<TChoosePodmiot*>(w);
    ASSERT_NE(c, nullptr);
    c->ComboBox1->setCurrentIndex(0);
    c->BitBtn1->click();
  });
  script.Add(ConfirmFolders);
  f.BitBtn1->click();
  EXPECT_EQ(script.Seen(), "TChoosePodmiot,TChooseFolderForm");
  EXPECT_TRUE(dialogs_.messages.isEmpty()) << dialogs_.messages.join("|").toStdString();
  EXPECT_EQ(Work().pwd_ver, 2);
  EXPECT_EQ(Work().pd_db_name, "vindle_A");
  EXPECT_NE(f.MainWindow(), nullptr);
  ASSERT_TRUE(Work().ADOConnection1);
  EXPECT_TRUE(Work().ADOConnection1->Connected()) << "the work connection uses the alternate too";
}

// The chosen company database disappears before it is opened: the message, no folder step,
// and the flow goes on to the main window as the configuration flow defines it.
TEST_F(OkFlowTest, ChosenCompanyThatCannotBeOpened) {
  TConfigServer server({{"vindle_A", kNoRow, Versions{{1, "1"}}}});
  TForm1& f = Open();
  OwnLogin(f, server.ServerText(), TConfigServer::kPassword);
  TModalScript script;
  script.Add([&](QWidget* w) {
    auto* c = qobject_cast<TChoosePodmiot*>(w);
    ASSERT_NE(c, nullptr);
    server.Run("DROP DATABASE [vindle_A]");
    c->ComboBox1->setCurrentIndex(0);
    c->BitBtn1->click();
  });
  f.BitBtn1->click();
  EXPECT_EQ(script.Seen(), "TChoosePodmiot");
  EXPECT_EQ(dialogs_.messages.join("|"), T(1524817247));
  EXPECT_EQ(Work().pd_db_name, "vindle_A");
  EXPECT_TRUE(dialogs_.endCodes.empty());
  EXPECT_NE(f.MainWindow(), nullptr);
}

// The server goes away while the user confirms the folders: the work connection cannot be
// opened, and the configuration window comes back instead of leaving an invisible process.
TEST_F(OkFlowTest, FailedWorkConnectionBringsTheWindowBack) {
  auto server =
      std::make_unique<TConfigServer>(std::vector<TSeedDb>{Company("vindle", "/a/", "/w/")});
  TForm1& f = Open();
  OwnLogin(f, server->ServerText(), TConfigServer::kPassword);
  TModalScript script;
  script.Add([&](QWidget* w) {
    server->Standin().Stop();
    ConfirmFolders(w);
  });
  f.BitBtn1->click();
  EXPECT_EQ(dialogs_.messages.join("|"), T(243723655));
  EXPECT_TRUE(f.isVisible());
  EXPECT_EQ(f.MainWindow(), nullptr);
  EXPECT_EQ(Work().baseVersion, "");
}

}  // namespace

namespace {

// An Access database file: the probe never fails, no users are counted, and the folders come
// from the file's own settings table.
TEST_F(OkFlowTest, AccessFileFlow) {
  const std::string mdb = dir_ / "company.mdb";
  std::filesystem::copy_file(AccessFixturePath("company-2000.mdb"), mdb);
  {
    std::ofstream(SettingsPath(dir_))
        << "[Main]\nDataBaseType=2\nDataBaseServerAccess=" << mdb << "\n";
  }
  TForm1& f = Open();
  ASSERT_TRUE(f.rbAccess->isChecked());
  EXPECT_EQ(f.Edit1->text().toStdString(), mdb);
  TModalScript script;
  script.Add([](QWidget* w) {
    auto* d = qobject_cast<TChooseFolderForm*>(w);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Edit1->text(), "/srv/krt/work/");
    EXPECT_EQ(d->Edit4->text(), "/srv/krt/archive/");
    d->BitBtn3->click();
  });
  f.BitBtn1->click();
  EXPECT_EQ(script.Seen(), "TChooseFolderForm");
  EXPECT_TRUE(dialogs_.messages.isEmpty()) << dialogs_.messages.join("|").toStdString();
  EXPECT_EQ(Work().pd_db_name, "vindle");
  EXPECT_EQ(Work().Backup->bckset.roboczy, "/srv/krt/work/");
  EXPECT_EQ(Work().baseVersion, "3.1.2.7");
  EXPECT_EQ(TIniFile(SettingsPath(dir_)).Read("Main", "DataBaseServerAccess").value_or(""), mdb);
  EXPECT_NE(f.MainWindow(), nullptr);
  EXPECT_FALSE(f.isVisible());
}

}  // namespace
