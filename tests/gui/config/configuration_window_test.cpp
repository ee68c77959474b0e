// The configuration window's state: what it takes from the settings file and how its controls
// follow the database kind and the default-settings box.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <fstream>

#include "app/configuration_window.h"
#include "app/theme.h"
#include "common/ini_file.h"
#include "config_test_support.h"
#include "i18n/text_ids.h"
#include "session/connection.h"
#include "session/working_state.h"
#include "widgets/dialogs.h"

namespace {

// form_ is declared last, so it is destroyed before dialogs_ and the recorder's hooks are still in
// place while the window is torn down.
class ConfigurationWindowTest : public ::testing::Test {
 protected:
  void TearDown() override {
    form_.reset();
    ResetWorkingState();
  }
  void WriteSettings(const std::string& body) {
    // Opening the stream truncates the file, so each call leaves only its own [Main] body.
    std::ofstream(SettingsPath(dir_)) << "[Main]\n" << body;
  }
  ConfigurationWindow& Open() {
    // The new window is built before the assignment destroys the previous one.
    form_ = std::make_unique<ConfigurationWindow>(SettingsPath(dir_));
    return *form_;
  }
  std::string Key(const std::string& key) {
    return TIniFile(SettingsPath(dir_)).Read("Main", key).value_or("<none>");
  }

  TTempDir dir_{"krt-form1"};
  DialogRecorder dialogs_;
  std::unique_ptr<ConfigurationWindow> form_;
};

TEST_F(ConfigurationWindowTest, NoSettingsFile) {
  ConfigurationWindow& f = Open();
  TWorkingState& w = Work();
  EXPECT_EQ(w.dbType, TDbKind::SqlServer);
  EXPECT_TRUE(f.sqlServerRadio->isChecked());
  EXPECT_EQ(f.instanceOrFileEdit->text(), "(local)\\KERVOLUNDV");
  EXPECT_EQ(w.serverOrFile, "(local)\\KERVOLUNDV");
  EXPECT_TRUE(w.setRestrictedUser);
  EXPECT_FALSE(w.keepRestoreDump);
  EXPECT_EQ(w.productDatabaseName, "vindle");
  // Opening with the default SQL Server kind writes nothing back to the file.
  EXPECT_EQ(Key("DataBaseType"), "<none>") << "nothing written for the SQL Server kind";
  EXPECT_TRUE(f.windowTitle().startsWith("Kervolund Recovery Tool "));
  EXPECT_EQ(f.size(), QSize(428, 384));
  EXPECT_EQ(f.serverStepLabel->text(), "1. " + T(TextId::SpecifyServerHeading));
  EXPECT_EQ(f.okButton->text(), T(TextId::ConfirmButton));
  EXPECT_EQ(f.useDefaultSettingsCheck->text(), T(TextId::UseDefaultSettings));
  // The local-server box is hidden but still checked.
  EXPECT_FALSE(f.localServerCheck->isVisibleTo(&f));
  EXPECT_TRUE(f.localServerCheck->isChecked());
}

TEST_F(ConfigurationWindowTest, SettingsTable) {
  struct Case {
    std::string body;
    int dbType;
    bool mssql, access;
    QString edit1;
    bool restricted, bakSave;
  };
  // "(local)" is completed to the default instance. The Access path is shown only when
  // DataBaseServerAccess is non-empty. Kind 3 checks neither radio button.
  // DataBaseUpdateNoRestrictedUser=1 turns the restricted user off, while 2 leaves it on.
  // BakSave=1 keeps the dump, but "yes" does not.
  const std::vector<Case> cases = {
      {"DataBaseServer=(local)\n", 1, true, false, "(local)\\KERVOLUNDV", true, false},
      {"DataBaseServer=HOST\\INST\n", 1, true, false, "HOST\\INST", true, false},
      {"DataBaseType=2\nDataBaseServerAccess=\n", 2, false, true, "(local)\\KERVOLUNDV", true,
       false},
      {"DataBaseType=2\nDataBaseServerAccess=/data/db.mdb\n", 2, false, true, "/data/db.mdb", true,
       false},
      {"DataBaseType=3\n", 3, false, false, "(local)\\KERVOLUNDV", true, false},
      {"DataBaseUpdateNoRestrictedUser=1\nBakSave=1\n", 1, true, false, "(local)\\KERVOLUNDV",
       false, true},
      {"DataBaseUpdateNoRestrictedUser=2\nBakSave=yes\n", 1, true, false, "(local)\\KERVOLUNDV",
       true, false},
  };
  // The working state is not reset between cases, so each opening must set every field checked
  // here.
  for (const Case& c : cases) {
    WriteSettings(c.body);
    ConfigurationWindow& f = Open();
    const TWorkingState& w = Work();
    EXPECT_EQ(Code(w.dbType), c.dbType) << c.body;
    EXPECT_EQ(f.sqlServerRadio->isChecked(), c.mssql) << c.body;
    EXPECT_EQ(f.accessRadio->isChecked(), c.access) << c.body;
    EXPECT_EQ(f.instanceOrFileEdit->text(), c.edit1) << c.body;
    EXPECT_EQ(w.serverOrFile, c.edit1.toStdString()) << c.body;
    EXPECT_EQ(w.setRestrictedUser, c.restricted) << c.body;
    EXPECT_EQ(w.keepRestoreDump, c.bakSave) << c.body;
    // Opening in the Access state hides the login fields.
    EXPECT_EQ(f.userNameEdit->isVisibleTo(&f), c.dbType != 2) << c.body;
  }
}

TEST_F(ConfigurationWindowTest, RadioButtonsWriteTheKindButNeverTheServer) {
  ConfigurationWindow& f = Open();
  f.instanceOrFileEdit->setText("typed-server");
  f.accessRadio->click();
  EXPECT_EQ(Work().dbType, TDbKind::Access);
  // The kind is written to the file at once, on the click.
  EXPECT_EQ(Key("DataBaseType"), "2");
  // Choosing Access replaces the typed server with the default Access file path.
  EXPECT_EQ(f.instanceOrFileEdit->text(), "c:\\Program Files\\VESK\\KERVOLUND Vindle\\db.mdb");
  EXPECT_FALSE(f.userNameEdit->isVisibleTo(&f));
  EXPECT_FALSE(f.passwordLabel->isVisibleTo(&f));
  EXPECT_FALSE(f.browseAccessFileButton->isVisibleTo(&f)) << "defaults still checked";

  f.sqlServerRadio->click();
  EXPECT_EQ(Work().dbType, TDbKind::SqlServer);
  EXPECT_EQ(Key("DataBaseType"), "1");
  // Only the kind is written; the server key stays absent.
  EXPECT_EQ(Key("DataBaseServer"), "<none>");
  // No completion on a change of kind: the stored text as it is.
  EXPECT_EQ(f.instanceOrFileEdit->text(), "(local)\\KERVOLUNDV");
  EXPECT_TRUE(f.userNameEdit->isVisibleTo(&f));
  EXPECT_TRUE(f.userNameLabel->isVisibleTo(&f));
  // Clicking the checked button again changes nothing.
  f.instanceOrFileEdit->setText("kept");
  f.sqlServerRadio->click();
  EXPECT_EQ(f.instanceOrFileEdit->text(), "kept");
}

// While the defaults box is checked these six controls are disabled. Unchecking it clears
// useBuiltInConnectionStrings and enables them. The browse button appears only for Access with own
// settings.
TEST_F(ConfigurationWindowTest, DefaultSettingsBoxEnablesTheOwnLogin) {
  ConfigurationWindow& f = Open();
  const std::vector<QWidget*> six = {f.instanceOrFileLabel, f.instanceOrFileEdit, f.userNameLabel,
                                     f.userNameEdit,        f.passwordLabel,      f.passwordEdit};
  for (QWidget* w : six) EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  f.useDefaultSettingsCheck->click();
  EXPECT_FALSE(Work().useBuiltInConnectionStrings);
  for (QWidget* w : six) EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
  EXPECT_FALSE(f.browseAccessFileButton->isVisibleTo(&f));
  f.accessRadio->click();
  EXPECT_TRUE(f.browseAccessFileButton->isVisibleTo(&f));
  f.useDefaultSettingsCheck->click();
  EXPECT_TRUE(Work().useBuiltInConnectionStrings);
  EXPECT_FALSE(f.browseAccessFileButton->isVisibleTo(&f));
  EXPECT_FALSE(f.instanceOrFileEdit->isEnabled());

  f.useDefaultSettingsCheck->click();
  f.userNameEdit->setText("user");
  f.passwordEdit->setText("secret");
  // Typing goes straight into the working state; no confirmation is needed.
  EXPECT_EQ(Work().sqlLogin, "user");
  EXPECT_EQ(Work().sqlPassword, "secret");
  EXPECT_EQ(f.passwordEdit->echoMode(), QLineEdit::Password);

  // The login typed for SQL Server stays in the working state when Access is chosen.
  f.accessRadio->click();
  EXPECT_FALSE(f.userNameEdit->isVisibleTo(&f));
  // The connection string is built from the working state, so it still carries the SQL login after
  // the switch to Access.
  const std::string cs = BuildConnectionString(Work());
  EXPECT_NE(cs.find("User ID=user"), std::string::npos) << cs;
}

// With and without the window theme (an application style sheet outranks the field's own).
TEST_F(ConfigurationWindowTest, PasswordShowsAnAsteriskPerCharacter) {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  // The unthemed pass runs first. The style sheet is cleared after the loop so that later tests
  // run unthemed.
  for (const bool themed : {false, true}) {
    if (themed) {
      ASSERT_TRUE(ApplyTheme(*app, "KERVOLUND Vindle"));
    }
    ConfigurationWindow& f = Open();
    f.show();
    f.passwordEdit->setText("secret");
    EXPECT_EQ(f.passwordEdit->displayText(), "******") << "themed " << themed;
    // Each pass gets a window of its own, built after any theme is applied.
    form_.reset();
  }
  app->setStyleSheet(QString());
}

// With kind 3 the OK flow ends in a single CannotConnect message; the window stays open and no
// main window is made.
TEST_F(ConfigurationWindowTest, UnknownKindCannotConnect) {
  WriteSettings("DataBaseType=3\n");
  ConfigurationWindow& f = Open();
  f.show();
  RunOkFlow(f);
  ASSERT_EQ(dialogs_.messages.size(), 1);
  EXPECT_TRUE(dialogs_.messages[0].startsWith(T(TextId::CannotConnect)))
      << dialogs_.messages[0].toStdString();
  EXPECT_TRUE(f.isVisible());
  EXPECT_EQ(f.mainWindow(), nullptr);
}

TEST_F(ConfigurationWindowTest, AccessFileDialog) {
  WriteSettings("DataBaseType=2\nDataBaseServerAccess=\n");
  ConfigurationWindow& f = Open();
  f.useDefaultSettingsCheck->click();
  QString initialDir;
  QString filter;
  QString answer;
  // Installed after the recorder, and cleared by the recorder's destructor with the other hooks.
  DialogHooks().openFile = [&](const QString& dir, const QString& flt) {
    initialDir = dir;
    filter = flt;
    return answer;
  };
  // A blank field makes the browser start at the default install folder instead.
  f.instanceOrFileEdit->setText("   ");
  f.browseAccessFileButton->click();
  EXPECT_EQ(initialDir, "c:\\Program Files\\VESK\\KERVOLUND Vindle\\");
  EXPECT_TRUE(filter.contains("*.mdb"));
  // An empty answer counts as cancelled: neither the field nor the settings key changes.
  EXPECT_EQ(f.instanceOrFileEdit->text(), "   ") << "cancel leaves the field";
  EXPECT_EQ(Key("DataBaseServerAccess"), "");

  f.instanceOrFileEdit->setText(" /srv/old.mdb");
  answer = "/srv/new.mdb";
  f.browseAccessFileButton->click();
  // A non-blank field is passed as it stands, leading blank included.
  EXPECT_EQ(initialDir, " /srv/old.mdb");
  EXPECT_EQ(f.instanceOrFileEdit->text(), "/srv/new.mdb");
  EXPECT_EQ(Key("DataBaseServerAccess"), "/srv/new.mdb");
  EXPECT_EQ(Work().serverOrFile, "/srv/new.mdb");
}

}  // namespace
