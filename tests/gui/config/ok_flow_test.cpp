// The OK flow of the configuration window against the stand-in server: which dialogs come up,
// what reaches the working state, and what the user is left with when a step fails.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "access_fixtures.h"
#include "app/configuration_window.h"
#include "catalog/company_choice_dialog.h"
#include "catalog/folder_choice_dialog.h"
#include "common/ini_file.h"
#include "config_test_support.h"
#include "i18n/lang_store.h"
#include "i18n/text_ids.h"
#include "jobs/backup.h"
#include "session/connection.h"
#include "session/working_state.h"
#include "setup/company_catalogue.h"
#include "ui/main_window.h"

namespace {

using Versions = std::vector<std::pair<int, std::string>>;
// A settings table without the short name.
const std::map<std::string, std::string> kNoRow{{"katalog_archiwum", ""}};

SeedDatabase Company(const std::string& name, const std::string& archive, const std::string& work) {
  return {name,
          {{"katalog_archiwum", archive},
           {"folder_roboczy", work},
           {"skrocona_nazwa_firmy_podm", ""},
           {"encrypted_backup_pwd_v2", std::string(256, '0')}},
          Versions{{1, "5.0.0.0"}, {2, "5.2.0.1"}}};
}

// Confirms the folder dialog, naming a working folder when the company gave none.
void ConfirmFolders(QWidget* w) {
  // ASSERT in a void function returns from this callback only, so a wrong dialog is not clicked
  // and the flow is left to end on its own.
  auto* d = qobject_cast<FolderChoiceDialog*>(w);
  ASSERT_NE(d, nullptr) << "expected the folder dialog";
  // Fills the working folder only when the company gave none, so Next is always pressed with a
  // non-empty working folder.
  if (d->workingFolderEdit->text().isEmpty()) d->workingFolderEdit->setText("/w/");
  d->nextButton->click();
}

class OkFlowTest : public ::testing::Test {
 protected:
  // These checks run after every test, including the ones where a step fails.
  void TearDown() override {
    // The busy cursor shows only while the window waits for the server, and never stays.
    EXPECT_FALSE(dialogs_.busyAtMessage);
    // A null override cursor means every busy cursor set during the flow was restored.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    form_.reset();
    ResetWorkingState();
  }
  // Unlike the Form1 tests, the window is shown, because these tests check it hiding and coming
  // back.
  ConfigurationWindow& Open() {
    form_ = std::make_unique<ConfigurationWindow>(SettingsPath(dir_));
    form_->show();
    return *form_;
  }
  // Own login typed into the window.
  void OwnLogin(ConfigurationWindow& f, const std::string& server, const std::string& password) {
    // The box starts checked, as the alternate-string test asserts, so this single click unchecks
    // it and enables the server and login fields.
    f.useDefaultSettingsCheck->click();
    f.instanceOrFileEdit->setText(QString::fromStdString(server));
    f.userNameEdit->setText(ConfigServer::kUser);
    f.passwordEdit->setText(QString::fromStdString(password));
  }

  TTempDir dir_{"krt-okflow"};
  DialogRecorder dialogs_;
  std::unique_ptr<ConfigurationWindow> form_;
};

TEST_F(OkFlowTest, ServerWithVindleGoesStraightToTheFoldersAndTheMainWindow) {
  // Of the two companies, only one has exactly the default name. No company dialog is expected, so
  // an exact-name match is taken at once and no catalogue is built.
  ConfigServer server({Company("vindle", "/arch/", "/work/"), Company("vindle_Nord", "x", "y")});
  ConfigurationWindow& f = Open();
  OwnLogin(f, server.ServerText(), ConfigServer::kPassword);

  // Each callback added here answers one modal dialog, in the order added. Seen lists the class
  // names of the dialogs reached, comma-separated.
  ModalScript script;
  bool hiddenDuringFolders = false;
  script.Add([&](QWidget* w) {
    // Recorded inside the dialog, because the window's visibility during the folder step cannot be
    // checked once the flow has ended.
    hiddenDuringFolders = !f.isVisible();
    auto* d = qobject_cast<FolderChoiceDialog*>(w);
    ASSERT_NE(d, nullptr);
    // The defaults box is checked and the fields are prefilled from the settings table. Editing
    // the working folder then shows that the dialog's value wins over the table.
    EXPECT_TRUE(d->useDefaultFoldersCheck->isChecked());
    EXPECT_EQ(d->workingFolderEdit->text(), "/work/");
    EXPECT_EQ(d->archiveFolderEdit->text(), "/arch/");
    d->workingFolderEdit->setText("/work2/");
    d->nextButton->click();
  });
  RunOkFlow(f);

  EXPECT_EQ(script.Seen(), "FolderChoiceDialog");
  EXPECT_FALSE(script.busyAtDialog) << "dialogs ask the user without the busy cursor";
  EXPECT_TRUE(hiddenDuringFolders);
  EXPECT_TRUE(dialogs_.messages.isEmpty()) << dialogs_.messages.join("|").toStdString();
  TWorkingState& w = Work();
  EXPECT_EQ(w.productDatabaseName, "vindle");
  EXPECT_EQ(w.backupEngine->backupSettings.workingFolder, "/work2/");
  EXPECT_EQ(w.backupEngine->backupSettings.archiveFolder, "/arch/");
  EXPECT_EQ(w.baseVersion, "5.2.0.1");
  EXPECT_FALSE(w.serverIsLocal) << "127.0.0.1 is not this computer's name";
  EXPECT_EQ(f.companyCatalogue(), nullptr) << "no catalogue consulted";
  ASSERT_NE(f.mainWindow(), nullptr);
  EXPECT_FALSE(f.isVisible());
  // The work connection must be open, and the command must be bound to that same connection
  // object.
  ASSERT_TRUE(w.dbConnection);
  EXPECT_TRUE(w.dbConnection->Connected());
  EXPECT_EQ(w.dbCommand.Connection(), w.dbConnection.get());
}

// A company whose settings table cannot be read: the user is told that the default settings are
// used before the folders are asked for.
TEST_F(OkFlowTest, UnreadableBackupSettingsAreSaid) {
  // An empty settings map seeds the company with no settings table to read.
  ConfigServer server({{"vindle", {}, Versions{{1, "5.0.0.0"}}}});
  ConfigurationWindow& f = Open();
  OwnLogin(f, server.ServerText(), ConfigServer::kPassword);
  ModalScript script;
  script.Add(ConfirmFolders);
  RunOkFlow(f);
  EXPECT_EQ(script.Seen(), "FolderChoiceDialog");
  // Exactly one warning is expected, shown before the folder dialog appears.
  ASSERT_EQ(dialogs_.messages.size(), 1) << dialogs_.messages.join("|").toStdString();
  EXPECT_EQ(dialogs_.messages[0].toStdString(), LangStore().Text(TextId::BackupSettingsUnreadable));
  EXPECT_EQ(dialogs_.icons.at(0), QMessageBox::Warning);
}

TEST_F(OkFlowTest, ServerWithoutVindleOffersTheCatalogue) {
  // Five candidates are seeded, but the one without version rows is not offered, although the
  // catalogue still counts all five. The expected list shows an underscore-joined prefix dropped
  // from the offered names, while "vindle_" and "vindle2" are offered whole.
  ConfigServer server({{"vindle_A", kNoRow, Versions{{1, "1"}}},
                       Company("Vindle_Nord", "/nord-arch/", "/nord-work/"),
                       {"vindle_", kNoRow, Versions{{1, "1"}}},
                       {"vindle2", kNoRow, Versions{{1, "1"}}},
                       {"vindle_Hidden", kNoRow, std::nullopt}});
  ConfigurationWindow& f = Open();
  OwnLogin(f, server.ServerText(), ConfigServer::kPassword);

  ModalScript script;
  QStringList offered;
  script.Add([&](QWidget* w) {
    auto* d = qobject_cast<CompanyChoiceDialog*>(w);
    ASSERT_NE(d, nullptr) << "expected the company dialog";
    for (int i = 0; i < d->companyCombo->count(); ++i) offered << d->companyCombo->itemText(i);
    // Index 1 is the second offered entry, "Nord", so the offered order follows the seed order.
    d->companyCombo->setCurrentIndex(1);
    d->okButton->click();
  });
  script.Add([&](QWidget* w) {
    auto* d = qobject_cast<FolderChoiceDialog*>(w);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->workingFolderEdit->text(), "/nord-work/");
    d->nextButton->click();
  });
  RunOkFlow(f);

  EXPECT_EQ(offered.join(",").toStdString(), "A,Nord,vindle_,vindle2");
  EXPECT_EQ(script.Seen(), "CompanyChoiceDialog,FolderChoiceDialog");
  EXPECT_FALSE(script.busyAtDialog) << "dialogs ask the user without the busy cursor";
  EXPECT_TRUE(dialogs_.messages.isEmpty()) << dialogs_.messages.join("|").toStdString();
  EXPECT_EQ(Work().productDatabaseName, "Vindle_Nord");
  EXPECT_EQ(Work().backupEngine->backupSettings.archiveFolder, "/nord-arch/");
  EXPECT_EQ(Work().baseVersion, "5.2.0.1");
  ASSERT_NE(f.companyCatalogue(), nullptr);
  EXPECT_EQ(f.companyCatalogue()->count(), 5);
  EXPECT_NE(f.mainWindow(), nullptr);
}

TEST_F(OkFlowTest, NoCompanyDatabaseOpensTheFolderDialogDirectly) {
  // A database name matching no company skips the company dialog. The folder dialog opens with the
  // defaults box disabled because nothing was read.
  ConfigServer server({{"other", {}, Versions{{1, "1"}}}});
  ConfigurationWindow& f = Open();
  OwnLogin(f, server.ServerText(), ConfigServer::kPassword);
  ModalScript script;
  script.Add([](QWidget* w) {
    auto* d = qobject_cast<FolderChoiceDialog*>(w);
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->useDefaultFoldersCheck->isEnabled()) << "no defaults were read";
    d->workingFolderEdit->setText("/w/");
    d->nextButton->click();
  });
  RunOkFlow(f);
  EXPECT_EQ(script.Seen(), "FolderChoiceDialog");
  EXPECT_FALSE(script.busyAtDialog) << "dialogs ask the user without the busy cursor";
  EXPECT_TRUE(dialogs_.messages.isEmpty()) << dialogs_.messages.join("|").toStdString();
  // No version was read, and the local-server flag and box keep their initial checked state.
  EXPECT_EQ(Work().baseVersion, "");
  EXPECT_TRUE(Work().serverIsLocal) << "keeps its initial state";
  EXPECT_TRUE(f.localServerCheck->isChecked());
  EXPECT_EQ(Work().backupEngine->backupSettings.workingFolder, "/w/");
  EXPECT_NE(f.mainWindow(), nullptr);
}

// A refused login shows one critical message and no dialog, and it leaves the window visible with
// OK enabled.
TEST_F(OkFlowTest, WrongLoginLeavesTheWindowUsable) {
  ConfigServer server({Company("vindle", "/a/", "/w/")});
  ConfigurationWindow& f = Open();
  OwnLogin(f, server.ServerText(), "wrong");
  ModalScript script;
  RunOkFlow(f);
  // What failed, the server tried, the cause in the user's words and the server's reason.
  ASSERT_EQ(dialogs_.messages.size(), 1);
  // The message starts with the failure, the server tried and the cause in the user's words; the
  // server's own text follows after the cause label.
  EXPECT_TRUE(dialogs_.messages[0].startsWith(
      T(TextId::CannotConnect) + "\n\n" + T(TextId::ServerTried) + " " +
      QString::fromStdString(server.ServerText()) + "\n" + T(TextId::ConnectLoginRefused) + "\n\n" +
      T(TextId::FailureCause) + " "))
      << dialogs_.messages[0].toStdString();
  EXPECT_TRUE(dialogs_.messages[0].contains("Login failed for user 'sa'"))
      << dialogs_.messages[0].toStdString();
  EXPECT_EQ(dialogs_.icons.at(0), QMessageBox::Critical);
  EXPECT_EQ(script.Seen(), "");
  EXPECT_FALSE(script.busyAtDialog) << "dialogs ask the user without the busy cursor";
  EXPECT_TRUE(f.isVisible());
  EXPECT_TRUE(f.okButton->isEnabled());
  EXPECT_FALSE(f.connectingLabel->isVisible());
  EXPECT_EQ(Work().connectionStringVersion, 1) << "a typed login is not the built-in ones";
  EXPECT_EQ(f.mainWindow(), nullptr);
  // Read here so the test can confirm that an engine object exists after a failed attempt.
  TBackupEngine* first = Work().backupEngine.get();
  ASSERT_NE(first, nullptr);

  // Enter in the password field is OK: a new attempt with a fresh engine object.
  dialogs_.messages.clear();
  f.passwordEdit->setText("wrong again");
  // Return in the password field starts OK the same way a click does.
  RunOkFlow(f, [&] { QTest::keyClick(f.passwordEdit, Qt::Key_Return); });
  ASSERT_EQ(dialogs_.messages.size(), 1);
  EXPECT_TRUE(dialogs_.messages[0].startsWith(T(TextId::CannotConnect)))
      << dialogs_.messages[0].toStdString();
  EXPECT_NE(Work().backupEngine.get(), nullptr);

  // And with the right password it goes on.
  dialogs_.messages.clear();
  f.passwordEdit->setText(ConfigServer::kPassword);
  script.Add(ConfirmFolders);
  // The keypad Enter key triggers OK as well.
  RunOkFlow(f, [&] { QTest::keyClick(f.passwordEdit, Qt::Key_Enter); });
  EXPECT_EQ(script.Seen(), "FolderChoiceDialog");
  EXPECT_FALSE(script.busyAtDialog) << "dialogs ask the user without the busy cursor";
  EXPECT_TRUE(dialogs_.messages.isEmpty());
  EXPECT_NE(f.mainWindow(), nullptr);
}

// The deployment's default string names an unknown login. The flow then connects with the
// alternate built-in string, version 2, and the work connection opened later uses that same
// string.
TEST_F(OkFlowTest, AlternateBuiltInStringAfterTheDefaultOneFails) {
  ConfigServer server({{"vindle_A", kNoRow, Versions{{1, "1"}}}});
  // The default string names a login the server does not know.
  TDeploymentSettings d =
      UseTestDeployment(server.ServerText(), ConfigServer::kUser, ConfigServer::kPassword);
  // Only the default string is replaced; the other deployment fields keep the values
  // UseTestDeployment set.
  d.DefaultConnectionString = ScrambleText(
      "Provider=SQLOLEDB.1;Password=nope;User ID=nobody;"
      "Data Source=" +
      server.ServerText());
  SetDeployment(d);

  ConfigurationWindow& f = Open();
  // No own login is typed, so the flow starts from the built-in strings.
  ASSERT_TRUE(f.useDefaultSettingsCheck->isChecked());
  ModalScript script;
  script.Add([](QWidget* w) {
    auto* c = qobject_cast<CompanyChoiceDialog*>(w);
    ASSERT_NE(c, nullptr);
    c->companyCombo->setCurrentIndex(0);
    c->okButton->click();
  });
  script.Add(ConfirmFolders);
  RunOkFlow(f);
  EXPECT_EQ(script.Seen(), "CompanyChoiceDialog,FolderChoiceDialog");
  EXPECT_FALSE(script.busyAtDialog) << "dialogs ask the user without the busy cursor";
  EXPECT_TRUE(dialogs_.messages.isEmpty()) << dialogs_.messages.join("|").toStdString();
  EXPECT_EQ(Work().connectionStringVersion, 2);
  EXPECT_EQ(Work().productDatabaseName, "vindle_A");
  EXPECT_NE(f.mainWindow(), nullptr);
  ASSERT_TRUE(Work().dbConnection);
  EXPECT_TRUE(Work().dbConnection->Connected()) << "the work connection uses the alternate too";
}

// The chosen company database disappears before it is opened: the message, no folder step,
// and the flow goes on to the main window as the configuration flow defines it.
TEST_F(OkFlowTest, ChosenCompanyThatCannotBeOpened) {
  ConfigServer server({{"vindle_A", kNoRow, Versions{{1, "1"}}}});
  ConfigurationWindow& f = Open();
  OwnLogin(f, server.ServerText(), ConfigServer::kPassword);
  ModalScript script;
  script.Add([&](QWidget* w) {
    auto* c = qobject_cast<CompanyChoiceDialog*>(w);
    ASSERT_NE(c, nullptr);
    // The database is dropped while the dialog is open, after the list was read but before the
    // choice is opened.
    server.Run("DROP DATABASE [vindle_A]");
    c->companyCombo->setCurrentIndex(0);
    c->okButton->click();
  });
  RunOkFlow(f);
  EXPECT_EQ(script.Seen(), "CompanyChoiceDialog");
  EXPECT_FALSE(script.busyAtDialog) << "dialogs ask the user without the busy cursor";
  ASSERT_EQ(dialogs_.messages.size(), 1);
  EXPECT_TRUE(dialogs_.messages[0].startsWith(T(TextId::CannotOpenChosenCompany) + "\n\n" +
                                              T(TextId::FailureCause) + " "))
      << dialogs_.messages[0].toStdString();
  // The choice is still recorded, no process end code is logged, and the flow goes on to create
  // the main window.
  EXPECT_EQ(Work().productDatabaseName, "vindle_A");
  EXPECT_TRUE(dialogs_.endCodes.empty());
  EXPECT_NE(f.mainWindow(), nullptr);
}

// The server goes away while the user confirms the folders: the work connection cannot be
// opened, and the configuration window comes back instead of leaving an invisible process.
TEST_F(OkFlowTest, FailedWorkConnectionBringsTheWindowBack) {
  auto server =
      std::make_unique<ConfigServer>(std::vector<SeedDatabase>{Company("vindle", "/a/", "/w/")});
  ConfigurationWindow& f = Open();
  OwnLogin(f, server->ServerText(), ConfigServer::kPassword);
  ModalScript script;
  script.Add([&](QWidget* w) {
    // Stopping the server inside the folder callback, after the earlier steps succeeded, makes
    // only the later work connection fail.
    server->Standin().Stop();
    ConfirmFolders(w);
  });
  RunOkFlow(f);
  ASSERT_EQ(dialogs_.messages.size(), 1);
  EXPECT_TRUE(dialogs_.messages[0].startsWith(T(TextId::CannotOpenWorkConnection) + "\n\n" +
                                              T(TextId::FailureCause) + " "))
      << dialogs_.messages[0].toStdString();
  EXPECT_TRUE(f.isVisible());
  EXPECT_EQ(f.mainWindow(), nullptr);
  // The test expects baseVersion to be left empty after the work connection fails.
  EXPECT_EQ(Work().baseVersion, "");
}

}  // namespace

namespace {

// An Access database file: the probe never fails, no users are counted, and the folders come
// from the file's own settings table.
TEST_F(OkFlowTest, AccessFileFlow) {
  // The fixture file is copied into the temporary folder so that the test works on its own copy.
  const std::string mdb = dir_ / "company.mdb";
  std::filesystem::copy_file(AccessFixturePath("company-2000.mdb"), mdb);
  {
    // The kind and file path are written before Open, so the window starts in the Access state
    // with that path.
    std::ofstream(SettingsPath(dir_))
        << "[Main]\nDataBaseType=2\nDataBaseServerAccess=" << mdb << "\n";
  }
  ConfigurationWindow& f = Open();
  ASSERT_TRUE(f.accessRadio->isChecked());
  EXPECT_EQ(f.instanceOrFileEdit->text().toStdString(), mdb);
  ModalScript script;
  script.Add([](QWidget* w) {
    auto* d = qobject_cast<FolderChoiceDialog*>(w);
    ASSERT_NE(d, nullptr);
    // The folders come from the settings table inside the copied file.
    EXPECT_EQ(d->workingFolderEdit->text(), "/srv/krt/work/");
    EXPECT_EQ(d->archiveFolderEdit->text(), "/srv/krt/archive/");
    d->nextButton->click();
  });
  RunOkFlow(f);
  EXPECT_EQ(script.Seen(), "FolderChoiceDialog");
  EXPECT_FALSE(script.busyAtDialog) << "dialogs ask the user without the busy cursor";
  EXPECT_TRUE(dialogs_.messages.isEmpty()) << dialogs_.messages.join("|").toStdString();
  // The product database name is the default name even for a file.
  EXPECT_EQ(Work().productDatabaseName, "vindle");
  EXPECT_EQ(Work().backupEngine->backupSettings.workingFolder, "/srv/krt/work/");
  EXPECT_EQ(Work().baseVersion, "3.1.2.7");
  // The file path is saved back to the settings file unchanged.
  EXPECT_EQ(TIniFile(SettingsPath(dir_)).Read("Main", "DataBaseServerAccess").value_or(""), mdb);
  EXPECT_NE(f.mainWindow(), nullptr);
  EXPECT_FALSE(f.isVisible());
}

}  // namespace
