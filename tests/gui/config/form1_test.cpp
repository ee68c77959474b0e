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

#include "config_test_support.h"
#include "connection.h"
#include "dialogs.h"
#include "form1.h"
#include "ini_file.h"
#include "theme.h"
#include "working_state.h"

namespace {

// Each test gets a fresh temporary settings folder, a dialog recorder and at most one open window.
// The window is built only when Open is called, so a test writes the settings file first and opens
// the window after.
class Form1StateTest : public ::testing::Test {
 protected:
  // The window is destroyed before the shared working state is cleared, so nothing it does while
  // being torn down is left in the state the next test starts from.
  void TearDown() override {
    form_.reset();
    ResetWorkingState();
  }
  // Overwrites the whole settings file with a single [Main] section holding body. Each call
  // replaces what an earlier one wrote, and the table test relies on that between rows.
  void WriteSettings(const std::string& body) {
    std::ofstream(SettingsPath(dir_)) << "[Main]\n" << body;
  }
  // The new window is built before the assignment destroys the previous one, so in a loop both
  // exist for a moment. The returned reference stays valid until the next Open or TearDown.
  TForm1& Open() {
    form_ = std::make_unique<TForm1>(SettingsPath(dir_));
    return *form_;
  }
  std::string Key(const std::string& key) {
    return TIniFile(SettingsPath(dir_)).Read("Main", key).value_or("<none>");
  }

  TTempDir dir_{"krt-form1"};
  TDialogRecorder dialogs_;
  std::unique_ptr<TForm1> form_;
};

// With no settings file the window starts in the SQL Server kind with the default server text and
// writes no kind back. The label, button and box texts are compared through T with fixed ids.
TEST_F(Form1StateTest, NoSettingsFile) {
  TForm1& f = Open();
  TWorkingState& w = Work();
  EXPECT_EQ(w.dbType, 1);
  EXPECT_TRUE(f.rbMSSQL->isChecked());
  EXPECT_EQ(f.Edit1->text(), "(local)\\KERVOLUNDV");
  EXPECT_EQ(w.Edit1, "(local)\\KERVOLUNDV");
  EXPECT_TRUE(w.setRestrictedUser);
  EXPECT_FALSE(w.bakSave);
  EXPECT_EQ(w.pd_db_name, "vindle");
  EXPECT_EQ(Key("DataBaseType"), "<none>") << "nothing written for the SQL Server kind";
  EXPECT_TRUE(f.windowTitle().startsWith("Kervolund Recovery Tool "));
  EXPECT_EQ(f.size(), QSize(428, 384));
  EXPECT_EQ(f.Label6->text(), "1. " + T(2009079610));
  EXPECT_EQ(f.BitBtn1->text(), T(140532314));
  EXPECT_EQ(f.CheckBox2->text(), T(2080619270));
  // isVisibleTo judges visibility relative to the window, so it works even though the window is
  // never shown here.
  EXPECT_FALSE(f.CheckBox1->isVisibleTo(&f));
  EXPECT_TRUE(f.CheckBox1->isChecked());
}

// A new window opens on each row's file, so every row starts from the file alone. DataBaseType 3
// checks neither radio button, and an empty Access path falls back to the default server text.
// Only the value 1 turns the restricted-user flag off and BakSave on; 2 and "yes" leave both at
// their defaults.
TEST_F(Form1StateTest, SettingsTable) {
  struct Case {
    std::string body;
    int dbType;
    bool mssql, access;
    QString edit1;
    bool restricted, bakSave;
  };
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
  for (const Case& c : cases) {
    WriteSettings(c.body);
    TForm1& f = Open();
    const TWorkingState& w = Work();
    EXPECT_EQ(w.dbType, c.dbType) << c.body;
    EXPECT_EQ(f.rbMSSQL->isChecked(), c.mssql) << c.body;
    EXPECT_EQ(f.rbAccess->isChecked(), c.access) << c.body;
    EXPECT_EQ(f.Edit1->text(), c.edit1) << c.body;
    EXPECT_EQ(w.Edit1, c.edit1.toStdString()) << c.body;
    EXPECT_EQ(w.setRestrictedUser, c.restricted) << c.body;
    EXPECT_EQ(w.bakSave, c.bakSave) << c.body;
    // Opening in the Access state hides the login fields.
    EXPECT_EQ(f.Edit2->isVisibleTo(&f), c.dbType != 2) << c.body;
  }
}

// Switching kinds writes only DataBaseType to the file. Access fills the field with the default
// file path and hides the login fields, and the file-select button stays hidden while the
// default-settings box is still checked.
TEST_F(Form1StateTest, RadioButtonsWriteTheKindButNeverTheServer) {
  TForm1& f = Open();
  f.Edit1->setText("typed-server");
  f.rbAccess->click();
  EXPECT_EQ(Work().dbType, 2);
  EXPECT_EQ(Key("DataBaseType"), "2");
  EXPECT_EQ(f.Edit1->text(), "c:\\Program Files\\VESK\\KERVOLUND Vindle\\db.mdb");
  EXPECT_FALSE(f.Edit2->isVisibleTo(&f));
  EXPECT_FALSE(f.Label3->isVisibleTo(&f));
  EXPECT_FALSE(f.bAccessDBselect->isVisibleTo(&f)) << "defaults still checked";

  // Going back to SQL Server shows the stored server text, so "typed-server" is lost and no
  // DataBaseServer key is written.
  f.rbMSSQL->click();
  EXPECT_EQ(Work().dbType, 1);
  EXPECT_EQ(Key("DataBaseType"), "1");
  EXPECT_EQ(Key("DataBaseServer"), "<none>");
  // No completion on a change of kind: the stored text as it is.
  EXPECT_EQ(f.Edit1->text(), "(local)\\KERVOLUNDV");
  EXPECT_TRUE(f.Edit2->isVisibleTo(&f));
  EXPECT_TRUE(f.Label2->isVisibleTo(&f));
  // Clicking the checked button again changes nothing.
  f.Edit1->setText("kept");
  // Clicking the button that is already checked leaves the field as "kept", so nothing resets it.
  f.rbMSSQL->click();
  EXPECT_EQ(f.Edit1->text(), "kept");
}

// While the default-settings box is checked, the six server and login controls are disabled.
// Unchecking it enables them and clears CheckBox2 in the working state. The Access file button
// shows only when Access is chosen and the box is unchecked.
TEST_F(Form1StateTest, DefaultSettingsBoxEnablesTheOwnLogin) {
  TForm1& f = Open();
  const std::vector<QWidget*> six = {f.Label1, f.Edit1, f.Label2, f.Edit2, f.Label3, f.Edit3};
  for (QWidget* w : six) EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  f.CheckBox2->click();
  EXPECT_FALSE(Work().CheckBox2);
  for (QWidget* w : six) EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
  EXPECT_FALSE(f.bAccessDBselect->isVisibleTo(&f));
  f.rbAccess->click();
  EXPECT_TRUE(f.bAccessDBselect->isVisibleTo(&f));
  f.CheckBox2->click();
  EXPECT_TRUE(Work().CheckBox2);
  EXPECT_FALSE(f.bAccessDBselect->isVisibleTo(&f));
  EXPECT_FALSE(f.Edit1->isEnabled());

  // A third click unchecks the box again so the login fields accept text. Typed values reach the
  // working state at once, without OK.
  f.CheckBox2->click();
  f.Edit2->setText("user");
  f.Edit3->setText("secret");
  EXPECT_EQ(Work().Edit2, "user");
  EXPECT_EQ(Work().Edit3, "secret");
  EXPECT_EQ(f.Edit3->echoMode(), QLineEdit::Password);

  // The login typed for SQL Server stays in the working state when Access is chosen.
  f.rbAccess->click();
  EXPECT_FALSE(f.Edit2->isVisibleTo(&f));
  // The string is built from the working state, and changing the kind does not clear Edit2, so
  // "User ID=user" is still in it.
  const std::string cs = BuildConnectionString(Work());
  EXPECT_NE(cs.find("User ID=user"), std::string::npos) << cs;
}

// With and without the window theme (an application style sheet outranks the field's own).
TEST_F(Form1StateTest, PasswordShowsAnAsteriskPerCharacter) {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  // The unthemed pass runs first because the style sheet applied in the themed pass stays on the
  // whole application until it is cleared after the loop.
  for (const bool themed : {false, true}) {
    if (themed) {
      ASSERT_TRUE(ApplyTheme(*app, "KERVOLUND Vindle"));
    }
    TForm1& f = Open();
    f.show();
    f.Edit3->setText("secret");
    EXPECT_EQ(f.Edit3->displayText(), "******") << "themed " << themed;
    // The window is destroyed inside the loop, so the themed pass opens a new window under the
    // applied style.
    form_.reset();
  }
  // Clears the application-wide style sheet so that later tests do not inherit the theme.
  app->setStyleSheet(QString());
}

// With an unknown kind, OK shows exactly one message and leaves the window visible, with no main
// window created.
TEST_F(Form1StateTest, UnknownKindCannotConnect) {
  WriteSettings("DataBaseType=3\n");
  TForm1& f = Open();
  f.show();
  f.BitBtn1->click();
  EXPECT_EQ(dialogs_.messages.join("|"), T(1777355307));
  EXPECT_TRUE(f.isVisible());
  EXPECT_EQ(f.MainWindow(), nullptr);
}

// The file button is usable only with Access chosen and the box unchecked, hence the first click.
// The hook replaces the real file dialog: it records the start folder and filter and returns
// answer, where an empty answer acts as cancel.
TEST_F(Form1StateTest, AccessFileDialog) {
  WriteSettings("DataBaseType=2\nDataBaseServerAccess=\n");
  TForm1& f = Open();
  f.CheckBox2->click();
  QString initialDir;
  QString filter;
  QString answer;
  DialogHooks().openFile = [&](const QString& dir, const QString& flt) {
    initialDir = dir;
    filter = flt;
    return answer;
  };
  // An all-space field makes the dialog start in the default install folder. A cancel writes
  // nothing, so the key stays present but empty, as WriteSettings left it.
  f.Edit1->setText("   ");
  f.bAccessDBselect->click();
  EXPECT_EQ(initialDir, "c:\\Program Files\\VESK\\KERVOLUND Vindle\\");
  EXPECT_TRUE(filter.contains("*.mdb"));
  EXPECT_EQ(f.Edit1->text(), "   ") << "cancel leaves the field";
  EXPECT_EQ(Key("DataBaseServerAccess"), "");

  // A non-blank field is passed as the start path unchanged, leading space included. A chosen file
  // replaces the field, is saved under DataBaseServerAccess and reaches the working state.
  f.Edit1->setText(" /srv/old.mdb");
  answer = "/srv/new.mdb";
  f.bAccessDBselect->click();
  EXPECT_EQ(initialDir, " /srv/old.mdb");
  EXPECT_EQ(f.Edit1->text(), "/srv/new.mdb");
  EXPECT_EQ(Key("DataBaseServerAccess"), "/srv/new.mdb");
  EXPECT_EQ(Work().Edit1, "/srv/new.mdb");
}

}  // namespace
