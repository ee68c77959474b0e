/*
 * Builds the configuration window by hand, keeps the working state in step with its controls and
 * runs the OK flow. The constructor builds the controls, then connects them, then lets FormCreate
 * read the settings file, so the signal handlers already run when the settings select Access. OK
 * tries the first built-in login, then the second. It then probes for the company database and
 * either sets that company up (CompanySetup) or lists the companies on the server for the user to
 * pick. The choice dialog's getBaseSettings callback reconnects and runs CompanySetup. A work
 * connection then opens and the main window follows.
 */
#include "form1.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <algorithm>
#include <exception>

#include "backup.h"
#include "choose_folder.h"
#include "choose_podmiot.h"
#include "connection.h"
#include "db.h"
#include "dialogs.h"
#include "form2.h"
#include "form_style.h"
#include "lang_store.h"
#include "pictures.h"
#include "platform.h"
#include "podmiot_manager.h"
#include "settings_file.h"
#include "working_state.h"

// Set by the constructor; the destructor clears it only when it still points at this window.
TForm1* Form1 = nullptr;

namespace {

QString Txt(const std::string& s) { return QString::fromStdString(s); }
std::string Std(const QString& s) { return s.toStdString(); }

// The company database: copied into the working state's pd_db_name, made the default database on
// SQL Server, and the target of the probing use statement.
constexpr const char* kCompanyDatabase = "vindle";

// The folder part of a path written with either delimiter, the delimiter kept.
QString FolderPart(const QString& path) {
  // The later of the two delimiters wins, so C:\data/x.mdb gives C:\data/ and a bare file name
  // gives an empty string.
  const qsizetype cut = std::max(path.lastIndexOf('\\'), path.lastIndexOf('/'));
  return cut < 0 ? QString() : path.left(cut + 1);
}

// A closed connection owned by the working state, ready for a new connection string.
TDbConnection& FreshConnection(TWorkingState& w) {
  // The connection is created on first use; an open one is closed so the caller can give it a new
  // connection string.
  if (!w.ADOConnection1) w.ADOConnection1 = std::make_unique<TDbConnection>();
  if (w.ADOConnection1->Connected()) w.ADOConnection1->Close();
  return *w.ADOConnection1;
}

void AttachCommandAndDataSet(TWorkingState& w) {
  // The command and the data set are given the raw connection pointer, so they must be attached
  // again whenever ADOConnection1 is replaced.
  w.ADOCommand1.SetConnection(w.ADOConnection1.get());
  w.ADODataSet1.SetConnection(w.ADOConnection1.get());
}

// For the paths that already report something else: a failing drop adds nothing useful.
void DropQuietly(TWorkingState& w) {
  try {
    DropConnection(w);
  } catch (const std::exception&) {
  }
}

// Connection strings carry the password; they are wiped once the flow is done with them.
struct TWipeOnExit {
  std::string& text;
  // Runs on every way out of the scope, thrown exceptions included, so the password-bearing string
  // is wiped even when a connection attempt fails.
  ~TWipeOnExit() { SecureWipe(text); }
};

bool IsConnected(const TWorkingState& w) {
  // False both when no connection object exists yet and when one exists but is closed.
  return w.ADOConnection1 && w.ADOConnection1->Connected();
}

}  // namespace

TForm1::TForm1(const std::string& settingsFile)
    : QWidget(nullptr),
      settings_(settingsFile.empty() ? TSettingsFile() : TSettingsFile(settingsFile)) {
  Form1 = this;
  setObjectName("Form1");
  setWindowTitle("Configuration");
  setFixedSize(428, 384);
  setFont(FormFont());
  // Centres the window on the primary screen's available area; without a screen the window keeps
  // its default position.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  BuildControls();
  // Connected first, so that settings which select Access open the window in its Access state.
  ConnectControls();
  FormCreate();
}

TForm1::~TForm1() {
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::BuildControls() {
  Image1 = new QLabel(this);
  Image1->setObjectName("Image1");
  Image1->setGeometry(0, 0, 428, 69);
  Image1->setScaledContents(true);

  Label6 = new QLabel(QString::fromUtf8("1. Określ serwer"), this);
  Label6->setObjectName("Label6");
  Label6->setGeometry(17, 86, 109, 13);
  QFont bold = FormFont();
  bold.setBold(true);
  Label6->setFont(bold);

  rbMSSQL = new QRadioButton("Microsoft SQL Server", this);
  rbMSSQL->setObjectName("rbMSSQL");
  rbMSSQL->setGeometry(80, 107, 129, 20);
  rbMSSQL->setChecked(true);
  rbAccess = new QRadioButton("AccessDB", this);
  rbAccess->setObjectName("rbAccess");
  rbAccess->setGeometry(256, 107, 73, 20);
  // The group keeps the two kinds exclusive; FormCreate lifts exclusiveness for a moment to clear
  // both.
  auto* kinds = new QButtonGroup(this);
  kinds->addButton(rbMSSQL);
  kinds->addButton(rbAccess);

  CheckBox2 = new QCheckBox(QString::fromUtf8("Użyj ustawień domyślnych"), this);
  CheckBox2->setObjectName("CheckBox2");
  CheckBox2->setGeometry(33, 135, 264, 17);
  CheckBox2->setChecked(true);

  Label1 = new QLabel("Instance name", this);
  Label1->setObjectName("Label1");
  Label1->setGeometry(33, 161, 86, 13);
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName("Edit1");
  Edit1->setGeometry(152, 155, 137, 21);
  bAccessDBselect = new QPushButton("...", this);
  bAccessDBselect->setObjectName("bAccessDBselect");
  bAccessDBselect->setGeometry(295, 153, 24, 25);
  bAccessDBselect->setVisible(false);

  Label2 = new QLabel("SQL user name", this);
  Label2->setObjectName("Label2");
  Label2->setGeometry(32, 190, 87, 13);
  Edit2 = new QLineEdit(this);
  Edit2->setObjectName("Edit2");
  Edit2->setGeometry(152, 184, 137, 21);

  Label3 = new QLabel("Password", this);
  Label3->setObjectName("Label3");
  Label3->setGeometry(32, 219, 61, 13);
  Edit3 = new QLineEdit(this);
  Edit3->setObjectName("Edit3");
  Edit3->setGeometry(152, 213, 137, 21);
  Edit3->setEchoMode(QLineEdit::Password);
  // The style's own mask is a dot; this field shows an asterisk per character.
  Edit3->setStyleSheet("QLineEdit { lineedit-password-character: 42; }");

  // Disabled to match CheckBox2 starting checked; CheckBox2Click enables them once the user clears
  // it.
  for (QWidget* w :
       {static_cast<QWidget*>(Label1), static_cast<QWidget*>(Edit1), static_cast<QWidget*>(Label2),
        static_cast<QWidget*>(Edit2), static_cast<QWidget*>(Label3), static_cast<QWidget*>(Edit3)})
    w->setEnabled(false);

  BitBtn1 = new QPushButton("OK", this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn1->setGeometry(187, 289, 75, 25);

  CheckBox1 = new QCheckBox("Baza lokalna", this);
  CheckBox1->setObjectName("CheckBox1");
  CheckBox1->setGeometry(33, 287, 97, 17);
  CheckBox1->setChecked(true);
  // Hidden but still used: CompanySetup sets it from the server name, and its toggled signal
  // carries the value into the working state.
  CheckBox1->setVisible(false);

  imgStopka = new QLabel(this);
  imgStopka->setObjectName("imgStopka");
  imgStopka->setGeometry(0, 342, 428, 42);
  imgStopka->setPixmap(FooterPicture());
  imgStopka->setScaledContents(true);
}

void TForm1::ConnectControls() {
  // Each handler writes one control into the working-state field of the same name; these fire only
  // on later changes, so FormCreate copies the starting values once.
  TWorkingState& w = Work();
  // Other windows and the jobs read the working state, so every edit goes there at once.
  connect(Edit1, &QLineEdit::textChanged, this, [&w](const QString& t) { w.Edit1 = Std(t); });
  connect(Edit2, &QLineEdit::textChanged, this, [&w](const QString& t) { w.Edit2 = Std(t); });
  connect(Edit3, &QLineEdit::textChanged, this, [&w](const QString& t) { w.Edit3 = Std(t); });
  connect(CheckBox1, &QCheckBox::toggled, this, [&w](bool on) { w.CheckBox1 = on; });
  connect(CheckBox2, &QCheckBox::toggled, this, [&w](bool on) { w.CheckBox2 = on; });
  // clicked, unlike toggled, is not emitted by setChecked from code, so only the user's clicks
  // change the fields' enabled state.
  connect(CheckBox2, &QCheckBox::clicked, this, [this] { CheckBox2Click(); });
  // Both buttons feed the same handler, and only for the button turning on, so each change of kind
  // runs rbAccessClick once rather than twice.
  connect(rbMSSQL, &QRadioButton::toggled, this, [this](bool on) {
    if (on) rbAccessClick();
  });
  connect(rbAccess, &QRadioButton::toggled, this, [this](bool on) {
    if (on) rbAccessClick();
  });
  connect(bAccessDBselect, &QPushButton::clicked, this, [this] { bAccessDBselectClick(); });
  // Enter in the password field is passed on as key code 13, the value Edit3KeyPress handles.
  connect(Edit3, &QLineEdit::returnPressed, this, [this] { Edit3KeyPress(13); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
}

void TForm1::ApplyTexts() {
  for (QWidget* w : {static_cast<QWidget*>(BitBtn1), static_cast<QWidget*>(Label1),
                     static_cast<QWidget*>(Label2), static_cast<QWidget*>(Label3),
                     static_cast<QWidget*>(CheckBox2), static_cast<QWidget*>(Label6)})
    SetCharset(w);
  BitBtn1->setText(Txt(LangStore().Text(140532314)));
  Label1->setText(Txt(LangStore().Text(299475396)));
  Label2->setText(Txt(LangStore().Text(1343373875)));
  Label3->setText(Txt(LangStore().Text(1999286761)));
  CheckBox2->setText(Txt(LangStore().Text(2080619270)));
  // The step number stays fixed; only the words after it are translated.
  Label6->setText("1. " + Txt(LangStore().Text(2009079610)));
  // Translations may be longer than the designed labels: they may use the room up to their
  // field, never more.
  for (QLabel* l : {Label1, Label2, Label3})
    l->resize(std::max(l->width(), Edit1->x() - l->x() - 4), l->height());
  // Label6 has no field beside it, so it simply takes the size of its text.
  Label6->adjustSize();
}

void TForm1::FormCreate() {
  Image1->setPixmap(BannerPicture());
  TWorkingState& w = Work();
  w.pd_db_name = kCompanyDatabase;
  setWindowTitle(VersionCaption());
  ApplyTexts();
  // The working state follows the controls from here on.
  w.Edit1 = Std(Edit1->text());
  w.Edit2 = Std(Edit2->text());
  w.Edit3 = Std(Edit3->text());
  w.CheckBox1 = CheckBox1->isChecked();
  w.CheckBox2 = CheckBox2->isChecked();

  // Only an explicit 1 in the settings turns the restricted-user update off; any other value keeps
  // it on. BakSave likewise needs exactly 1.
  w.setRestrictedUser = settings_.DataBaseUpdateNoRestrictedUser() != 1;
  w.bakSave = settings_.BakSave() == 1;
  w.dbType = settings_.DataBaseType();
  // Kind 2 switches to Access through the radio signal; kind 1 finds the SQL Server button already
  // checked, so no signal fires and the controls stay as built.
  if (w.dbType == 2) {
    rbAccess->setChecked(true);  // runs rbAccessClick
  } else if (w.dbType != 1) {
    // A kind the window does not know: neither button.
    rbMSSQL->group()->setExclusive(false);
    rbMSSQL->setChecked(false);
    rbAccess->setChecked(false);
    rbMSSQL->group()->setExclusive(true);
  }
  std::string server;
  // For an unknown kind the server stays empty, and Edit1 gets whatever CompleteServerText makes
  // of an empty name.
  if (w.dbType == 1) server = settings_.DataBaseServer();
  if (w.dbType == 2) server = settings_.DataBaseServerAccess();
  Edit1->setText(Txt(CompleteServerText(server)));
}

void TForm1::rbAccessClick() {
  TWorkingState& w = Work();
  // The kind comes from the SQL Server button alone and is written to the settings file at once.
  // Edit1 then gets that kind's saved server or file, and its textChanged signal passes the text
  // into the working state.
  w.dbType = rbMSSQL->isChecked() ? 1 : 2;
  bAccessDBselect->setVisible(w.dbType == 2 && !CheckBox2->isChecked());
  settings_.WriteDataBaseType(w.dbType);
  Edit1->setText(
      Txt(w.dbType == 1 ? settings_.DataBaseServer() : settings_.DataBaseServerAccess()));
  const bool sql = w.dbType == 1;
  // Access is reached by its file alone, so the login rows are hidden; their values stay in the
  // working state.
  Edit2->setVisible(sql);
  Edit3->setVisible(sql);
  Label2->setVisible(sql);
  Label3->setVisible(sql);
}

void TForm1::CheckBox2Click() {
  const bool own = !CheckBox2->isChecked();
  for (QWidget* c :
       {static_cast<QWidget*>(Label1), static_cast<QWidget*>(Edit1), static_cast<QWidget*>(Label2),
        static_cast<QWidget*>(Edit2), static_cast<QWidget*>(Label3), static_cast<QWidget*>(Edit3)})
    c->setEnabled(own);
  // Same rule as in rbAccessClick: browsing is offered only for Access with the user's own
  // settings.
  bAccessDBselect->setVisible(own && rbAccess->isChecked());
}

void TForm1::bAccessDBselectClick() {
  if (Work().dbType != 2) return;
  const QString current = Edit1->text();
  // Starts from the current text when it holds more than spaces, otherwise from the folder of the
  // default Access file.
  const QString initialDir =
      !current.trimmed().isEmpty() ? current : FolderPart(Txt(kDefaultAccessFile));
  // An empty result means the dialog was cancelled, and the field stays as it was.
  const QString file = ChooseOpenFile(this, initialDir, "Access DB file (*.mdb)");
  if (file.isEmpty()) return;
  Edit1->setText(file);
  // Saved at once, so the next start offers the same file.
  settings_.WriteDataBaseServerAccess(Std(Edit1->text()));
}

bool TForm1::Edit3KeyPress(int key) {
  // 13 is the carriage-return code sent for Enter; every other key is left to the field.
  if (key != 13) return false;
  BitBtn1Click();
  return true;
}

QString TForm1::ChooseDir(const QString& Caption) { return ::ChooseDir(this, Caption); }

void TForm1::BitBtn1Click() {
  // Re-entry guard for a second Enter or click while a flow is still running.
  if (inFlow_) return;
  inFlow_ = true;
  bool mainWindow = false;
  try {
    mainWindow = RunOkFlow();
  } catch (const std::exception& e) {
    // Nothing may escape into the event loop; this is the general error report.
    ShowErrorMessage(this, Txt(e.what()));
  }
  // Reset even after an exception, so a failed flow never blocks the next OK.
  inFlow_ = false;
  // Only a flow that opened the main window leaves this window hidden.
  if (!mainWindow) ComeBackIfHidden();
}

void TForm1::ComeBackIfHidden() {
  if (isVisible()) return;
  show();
  raise();
  activateWindow();
}

bool TForm1::RunOkFlow() {
  TWorkingState& w = Work();
  // Every attempt starts with the first built-in login; 2 is set below only when that one fails.
  w.pwd_ver = 1;
  if (w.dbType == 2) settings_.WriteDataBaseServerAccess(Std(Edit1->text()));
  const std::string server = Std(Edit1->text());
  std::string cs = BuildConnectionString(w);
  TWipeOnExit wipeCs{cs};
  // A new backup object for each OK, so settings read by an earlier attempt do not carry over.
  w.Backup = std::make_unique<TBackup>();

  auto open = [&w](const std::string& connectionString) {
    TDbConnection& c = FreshConnection(w);
    c.SetConnectionString(connectionString);
    c.Open();
  };
  try {
    // Success is judged by IsConnected below, not by the exception, so a throw and a connection
    // left closed both count as failure.
    open(cs);
  } catch (const std::exception&) {
  }
  if (!IsConnected(w)) {
    // The installation may carry its second built-in login; every later connection uses it.
    w.pwd_ver = 2;
    // cs is reassigned in place, so wipeCs still wipes the string that now holds the second
    // password.
    cs = BuildConnectionString(w);
    try {
      open(cs);
    } catch (const std::exception&) {
    }
  }
  if (!IsConnected(w)) {
    // Both logins failed: the flow ends, and the window stays for another try.
    ShowMessage(this, Txt(LangStore().Text(1777355307)));
    return false;
  }

  // A server with the single company database goes straight to its set-up.
  bool probe = true;
  try {
    // On SQL Server the company database becomes the default before the probe; the use statement
    // fails when the server has no such database.
    if (w.dbType == 1) w.ADOConnection1->SetDefaultDatabase(kCompanyDatabase);
    AttachCommandAndDataSet(w);
    w.ADOCommand1.SetCommandText("use " + QuoteIdentifier(kCompanyDatabase));
    w.ADOCommand1.Execute();
  } catch (const std::exception&) {
    // On Access a failed probe is ignored and probe stays true, so CompanySetup runs on the file
    // already open. On SQL Server the flow goes on to list the companies.
    if (w.dbType != 2) {
      probe = false;
      DropQuietly(w);
    }
  }

  if (probe) {
    // True from CompanySetup ends the flow without a main window: other users are connected, or
    // the connection could not be dropped.
    if (CompanySetup(server)) return false;
  } else {
    if (w.dbType == 1) {
      try {
        // A fresh open with the working login checks that the server is still reachable before the
        // companies are listed; that connection is dropped again at once.
        open(cs);
      } catch (const std::exception&) {
        DropQuietly(w);
        ShowMessage(this, Txt(LangStore().Text(1777355307)));
        return false;
      }
      DropQuietly(w);
    }
    try {
      TDbConnection& c = FreshConnection(w);
      c.SetConnectionString(cs);
      // Listing starts from master because the company database was not found.
      if (w.dbType == 1) c.SetDefaultDatabase("master");
      c.Open();
      AttachCommandAndDataSet(w);
      podmioty_ = std::make_unique<TPodmiotManager>(w);
      // A list with at least one company opens the choice dialog; an empty or failed list goes
      // straight to the folder dialog.
      if (podmioty_->updatePodmioty() && podmioty_->podmiotCount() > 0)
        OpenCompanyChoice();
      else
        ShowChooseFolder();
    } catch (const std::exception& e) {
      DropQuietly(w);
      // The folder dialog may have hidden the window, so it is shown again before the error is
      // reported.
      ComeBackIfHidden();
      ShowErrorMessage(this, Txt(e.what()));
      return false;
    }
    DropQuietly(w);
  }

  bool opened = false;
  try {
    // A throw counts as not opened; both cases lead to the same message.
    opened = OpenWorkConnection(w);
  } catch (const std::exception&) {
  }
  if (!opened) {
    ComeBackIfHidden();
    ShowMessage(this, Txt(LangStore().Text(243723655)));
    return false;
  }
  // On SQL Server the main window also needs the connection open; Access skips this check. No
  // message is shown here.
  if (!IsConnected(w) && w.dbType != 2) return false;
  // form2_ is a QPointer, so it reads null once the main window is destroyed.
  form2_ = new TForm2(this);
  form2_->show();
  return true;
}

void TForm1::OpenCompanyChoice() {
  auto* dialog = new TChoosePodmiot(this);
  std::vector<TPodmiotLine> lines;
  podmioty_->listPodmioty(lines);
  dialog->SetLines(lines);
  // The callback catches its own errors, so none escapes through the dialog's event loop.
  dialog->getBaseSettings = [this] {
    try {
      getBaseSettings();
    } catch (const std::exception& e) {
      ShowErrorMessage(this, Txt(e.what()));
    }
  };
  dialog->exec();
  delete dialog;
}

void TForm1::ShowChooseFolder() {
  TChooseFolderForm dialog(this);
  dialog.exec();
}

bool TForm1::CompanySetup(const std::string& server) {
  TWorkingState& w = Work();
  // Any other connected user stops the flow: the message gives the count, EndProcess(0) is called
  // and true is returned.
  const int32_t n = getConnUsersCount(w);
  if (n > 0) {
    ShowMessage(this, Txt(LangStore().Text(404386358)) + QString::number(n) + "\n\r" +
                          Txt(LangStore().Text(837971285)));
    EndProcess(0);
    return true;
  }
  try {
    // Backup settings that cannot be read are reported but do not stop the flow; the folder dialog
    // still follows.
    w.Backup->GetBackupSettings(w.ADOCommand1, w.ADODataSet1);
  } catch (const std::exception&) {
    ShowMessage(this, Txt(LangStore().Text(1191786550)));
  }
  ShowChooseFolder();
  // For Access, a connection that is closed after the folder dialog ends here, before the version
  // is read.
  if (w.dbType == 2 && !IsConnected(w)) return false;

  try {
    w.ADODataSet1.Close();
    // The row with the highest ID gives the version; any failure leaves baseVersion empty, which
    // means unknown.
    w.ADODataSet1.SetCommandText("SELECT * FROM Versions ORDER BY ID DESC");
    w.ADODataSet1.Open();
    w.ADODataSet1.First();
    w.baseVersion = w.ADODataSet1.FieldByName("Version").AsString();
  } catch (const std::exception&) {
    w.baseVersion.clear();
  }
  w.ADODataSet1.Close();
  // The only place the hidden local-server box is set; its toggled signal copies the value into
  // the working state.
  CheckBox1->setChecked(IsLocalServer(server));
  try {
    DropConnection(w);
  } catch (const std::exception&) {
    ShowMessage(this, Txt(LangStore().Text(156387364)));
    // A connection that cannot be dropped stops the flow here.
    return true;
  }
  return false;
}

void TForm1::getBaseSettings() {
  TWorkingState& w = Work();
  std::string server;
  try {
    server = Std(Edit1->text());
    // Built from the working state as it stands, including the pwd_ver the OK flow settled on.
    std::string cs = BuildConnectionString(w);
    TWipeOnExit wipeCs{cs};
    // An open connection is dropped and replaced by a new object, and the command and data set are
    // attached to it before reconnecting.
    if (IsConnected(w)) {
      DropConnection(w);
      w.ADOConnection1 = std::make_unique<TDbConnection>();
      AttachCommandAndDataSet(w);
    }
    TDbConnection& c = FreshConnection(w);
    AttachCommandAndDataSet(w);
    c.SetConnectionString(cs);
    // On SQL Server the connection opens straight into the company database named in the working
    // state.
    if (w.dbType == 1) c.SetDefaultDatabase(w.pd_db_name);
    c.Open();
  } catch (const std::exception&) {
    ShowMessage(this, Txt(LangStore().Text(1524817247)));
    // On Access a failed open is reported and CompanySetup still runs; on SQL Server the flow
    // stops here.
    if (w.dbType != 2) {
      if (w.ADOConnection1) DropQuietly(w);
      return;
    }
  }
  CompanySetup(server);
}
