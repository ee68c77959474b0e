/*
 * Builds the main window by hand from three stacked panels and copies the starting state from
 * Work(). The upper panel holds the archive list, the middle one the restore-from-file command,
 * and the lower one a settings panel with the two folders, which starts hidden. On the first show,
 * the window sets the column widths and enters the start-up wait window's modal loop. A 100 ms
 * timer started in the constructor fires inside that loop, scans the archive folder into the grid
 * and closes the wait window. The backup and restore commands copy the working state into the job
 * context of Work().Backup before they call it. A restore goes through RestoreArchive, which
 * confirms the restore, takes a password into backup.pwd and wipes that password afterwards.
 */
#include "form2.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTableWidget>
#include <QTimer>

#include "archive_format.h"
#include "archive_list.h"
#include "backup.h"
#include "backup_outcome.h"
#include "backup_wait.h"
#include "deployment_settings.h"
#include "dialogs.h"
#include "form_style.h"
#include "lang_store.h"
#include "platform.h"
#include "pwdbox.h"
#include "qt_job_ui.h"
#include "working_state.h"

namespace {

QString Txt(const std::string& s) { return QString::fromStdString(s); }

QFrame* MakePanel(QWidget* parent, const char* name) {
  auto* panel = new QFrame(parent);
  panel->setObjectName(name);
  panel->setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
  return panel;
}

QLabel* MakeLabel(QWidget* parent, const char* name, int x, int y, bool bold) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->move(x, y);
  if (bold) {
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
  }
  return label;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QRect& r, const QString& text) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  button->setGeometry(r);
  button->setAutoDefault(false);
  return button;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, const QRect& r) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setGeometry(r);
  return edit;
}

// Returns an empty text when the dialog is cancelled or nothing is selected; BitBtn2Click treats
// that as doing nothing. A typed name without an extension gets "bak" as its suffix.
QString DefaultOpenDialog(QWidget* parent, const QString& initialDir) {
  QFileDialog dialog(parent, QString(), initialDir);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setDefaultSuffix("bak");
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  return dialog.selectedFiles().first();
}

// The line feed before the carriage return is the order the product has always used.
const QString kParagraph = QStringLiteral("\n\r\n\r");

}  // namespace

// form1_ is a QPointer, so it becomes null if the configuration window is destroyed; the
// constructor and closeEvent test it before use.
TForm2::TForm2(QWidget* form1) : QWidget(form1, Qt::Window), form1_(form1) {
  setObjectName("Form2");
  resize(744, 572);
  // The designed font: the grid's column widths hold a date, a file name and a version only in it.
  setFont(FormFont());

  AdvPanel2 = MakePanel(this, "AdvPanel2");
  Label7 = MakeLabel(AdvPanel2, "Label7", 10, 30, true);
  BitBtn5 = MakeButton(AdvPanel2, "BitBtn5", QRect(410, 25, 163, 25), "zzzMake backup now");
  Label6 = MakeLabel(AdvPanel2, "Label6", 10, 67, true);
  AdvStringGrid1 = new QTableWidget(AdvPanel2);
  AdvStringGrid1->setObjectName("AdvStringGrid1");
  AdvStringGrid1->setGeometry(8, 86, 729, 226);
  BitBtn3 = MakeButton(AdvPanel2, "BitBtn3", QRect(285, 318, 151, 25), "zzzRestore chosen file");
  QFont bold = BitBtn3->font();
  bold.setBold(true);
  BitBtn3->setFont(bold);

  AdvPanel3 = MakePanel(this, "AdvPanel3");
  Label8 = MakeLabel(AdvPanel3, "Label8", 10, 12, true);
  BitBtn2 = MakeButton(AdvPanel3, "BitBtn2", QRect(285, 40, 151, 25), "zzzRestore now");

  AdvPanel4 = MakePanel(this, "AdvPanel4");
  BitBtn7 = MakeButton(AdvPanel4, "BitBtn7", QRect(10, 11, 122, 25), "zzzZmień ustawienia");
  AdvPanel1 = new QFrame(AdvPanel4);
  AdvPanel1->setObjectName("AdvPanel1");
  AdvPanel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  AdvPanel1->setLineWidth(2);
  AdvPanel1Caption = new QLabel(AdvPanel1);
  AdvPanel1Caption->setObjectName("AdvPanel1Caption");
  AdvPanel1Caption->setGeometry(2, 2, 740, 16);
  AdvPanel1Caption->setAutoFillBackground(true);
  AdvPanel1Caption->setBackgroundRole(QPalette::Mid);
  AdvPanel1Caption->setIndent(6);
  Label3 = MakeLabel(AdvPanel1, "Label3", 26, 20, false);
  Edit1 = MakeEdit(AdvPanel1, "Edit1", QRect(26, 36, 500, 21));
  Edit1->setReadOnly(true);
  BitBtn4 = MakeButton(AdvPanel1, "BitBtn4", QRect(539, 36, 22, 21), "...");
  Label5 = MakeLabel(AdvPanel1, "Label5", 26, 61, false);
  Edit4 = MakeEdit(AdvPanel1, "Edit4", QRect(26, 77, 500, 21));
  BitBtn6 = MakeButton(AdvPanel1, "BitBtn6", QRect(539, 77, 22, 21), "...");
  // BitBtn7 toggles this panel; resizeEvent anchors it to the bottom 105 pixels of the lower
  // panel.
  AdvPanel1->hide();

  // The check box is never shown; it only carries the server-is-local flag that BitBtn2Click
  // passes on to the restore.
  CheckBox1 = new QCheckBox(this);
  CheckBox1->setObjectName("CheckBox1");
  CheckBox1->hide();

  // Running from creation; it fires inside the start-up wait window's modal loop.
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  // Timer1Timer stops the timer first, so the timer fires only once.
  Timer1->setInterval(100);
  connect(Timer1, &QTimer::timeout, this, &TForm2::Timer1Timer);

  SetupArchiveGrid(AdvStringGrid1);
  // Under the window theme a window with an owner hands its font to none of its controls, so
  // each control gets the designed face itself, keeping its own weight.
  for (QWidget* control : findChildren<QWidget*>()) {
    QFont f = FormFont();
    f.setBold(control->font().bold());
    control->setFont(f);
  }
  OpenDialog1 = DefaultOpenDialog;
  // RestoreArchive reads backup.pwd as soon as this returns, so whatever the prompt collects has
  // to be in backup.pwd by then.
  ShowPasswordPrompt = [](QWidget* owner) {
    Tpwdbox box(owner);
    box.exec();
  };
  // Owned here and handed to each job through FillJobContext, so it lives as long as the window.
  jobUi_ = std::make_unique<TQtJobUi>(this);

  connect(BitBtn5, &QPushButton::clicked, this, &TForm2::BitBtn5Click);
  connect(AdvStringGrid1, &QTableWidget::cellDoubleClicked, this,
          [this](int row, int column) { AdvStringGrid1DblClickCell(row + 1, column); });
  connect(BitBtn3, &QPushButton::clicked, this, &TForm2::BitBtn3Click);
  connect(BitBtn2, &QPushButton::clicked, this, &TForm2::BitBtn2Click);
  connect(BitBtn7, &QPushButton::clicked, this, &TForm2::BitBtn7Click);
  connect(BitBtn4, &QPushButton::clicked, this, &TForm2::BitBtn4Click);
  connect(BitBtn6, &QPushButton::clicked, this, &TForm2::BitBtn6Click);

  // 1-2. Caption and texts.
  setWindowTitle(Txt(AppTitle) + " " + KRT_VERSION_TEXT);
  ApplyTexts();
  // 3. The server-is-local flag.
  TWorkingState& w = Work();
  CheckBox1->setChecked(w.CheckBox1);
  // 4. The two folders.
  if (w.Backup) {
    Edit1->setText(Txt(w.Backup->bckset.folder));
    // Without a Backup the fields stay empty, and every command below returns early.
    Edit4->setText(Txt(w.Backup->bckset.roboczy));
  }
  // 5. The configuration window stays hidden from now on.
  if (form1_) form1_->hide();
  // 6. Interactive statements wait 90 seconds; the jobs set their own limit.
  if (w.ADOConnection1) w.ADOConnection1->SetCommandTimeout(90);
  w.ADOCommand1.SetCommandTimeout(90);
  // 7. The start-up wait window, without an owner.
  StartupWait = new Tbackupwait();
  Timer1->start();

  // Centres the window in the usable area of the primary screen; with no screen the position stays
  // where it was.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect r = geometry();
    r.moveCenter(screen->availableGeometry().center());
    move(r.topLeft());
  }
}

// StartupWait was created without a Qt parent, so nothing else deletes it.
TForm2::~TForm2() { delete StartupWait; }

void TForm2::ApplyTexts() {
  Label7->setText("3. " + Txt(LangStore().Text(1268019744)));
  BitBtn5->setText(Txt(LangStore().Text(83182972)));
  Label6->setText("- " + Txt(LangStore().Text(137034543)));
  Label8->setText("- " + Txt(LangStore().Text(1999877542)));
  BitBtn2->setText(Txt(LangStore().Text(988989254)));
  BitBtn7->setText(Txt(LangStore().Text(379383006)));
  AdvPanel1Caption->setText(Txt(LangStore().Text(2058243000)));
  AdvPanel2->setAccessibleName(Txt(LangStore().Text(1453440863)));
  AdvPanel3->setAccessibleName(Txt(LangStore().Text(558878071)));
  Label3->setText(Txt(LangStore().Text(2091875445)));
  Label5->setText(Txt(LangStore().Text(1645977040)));
  BitBtn3->setText("OK");
  // The labels were only moved and never given a size, so each one is sized to its new text here.
  for (QLabel* l : {Label7, Label6, Label8, Label3, Label5}) l->adjustSize();
}

void TForm2::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int w = width();
  const int h = height();
  // The upper panel is 355 high and the lower one 150, and the middle panel gets what is left,
  // never below 0. At the designed height of 572 the middle panel is 572 - 150 - 355 = 67.
  AdvPanel2->setGeometry(0, 0, w, 355);
  AdvPanel4->setGeometry(0, h - 150, w, 150);
  AdvPanel3->setGeometry(0, 355, w, std::max(0, h - 150 - 355));
  AdvPanel1->setGeometry(0, 150 - 105, w, 105);
  AdvPanel1Caption->setGeometry(2, 2, w - 4, 16);
  // The grid follows the window on all four sides of its panel.
  AdvStringGrid1->setGeometry(8, 86, w - 15, 226);
}

void TForm2::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous show events come from the window system, for example when a minimised window is
  // restored. Only the first show requested by the program runs FormShow.
  if (!event->spontaneous() && !startupShown_) {
    startupShown_ = true;
    FormShow();
  }
}

void TForm2::FormShow() {
  const int widths[6] = {28, 130, 160, 90, 122, 150};
  for (int c = 0; c < 6; ++c) AdvStringGrid1->setColumnWidth(c, widths[c]);
  // This blocks in the wait window's own event loop until Timer1Timer closes it, so the first show
  // returns only after the first scan.
  StartupWait->ShowModal();
}

void TForm2::Timer1Timer() {
  // Close comes after RefreshSG so that the wait window covers the scan. If the timer fires before
  // ShowModal, the flag set by Close makes ShowModal return at once.
  Timer1->stop();
  RefreshSG();
  StartupWait->Close();
}

void TForm2::RefreshSG() {
  TWorkingState& w = Work();
  std::vector<TArchiveRow> rows;
  // Without a Backup the grid is filled from an empty list, which clears it.
  if (w.Backup) rows = ScanArchiveFolder(*w.Backup, w.Backup->bckset.folder, w.dbType);
  FillArchiveGrid(AdvStringGrid1, rows);
}

// Dereferences w.Backup without a check, so every caller must have confirmed that it exists.
void TForm2::FillJobContext() {
  TWorkingState& w = Work();
  TJobContext& ctx = w.Backup->ctx;
  ctx.dbType = w.dbType;
  ctx.accessDB = w.Edit1;
  ctx.baseVersion = w.baseVersion;
  ctx.setRestrictedUser = w.setRestrictedUser;
  ctx.bakSave = w.bakSave;
  ctx.ui = jobUi_.get();
}

void TForm2::BitBtn5Click() {
  TWorkingState& w = Work();
  if (!w.Backup) return;
  TBackup& backup = *w.Backup;
  const std::string archive = ArchiveFolderOrRoot(backup.bckset.folder);
  // The working folder is taken from the editable field Edit4, not from the settings, so a path
  // the user typed is used for this backup.
  const std::string working = IncludeTrailingPathDelimiter(Edit4->text().toStdString());
  FillJobContext();
  const int32_t code = backup.MakeBackup(w.ADOCommand1, archive, working, false, w.pd_db_name);
  // The list is rebuilt whatever the result, so a new archive shows up before any message appears.
  RefreshSG();
  // A backup that did not succeed must never look like one that did.
  if (code != 0) ShowMessage(this, Txt(BackupFailureText(code)));
}

void TForm2::AdvStringGrid1DblClickCell(int ARow, int /*ACol*/) {
  // ARow only screens out non-positive values; the archive is read from currentRow. A button press
  // with currentRow 2 arrives as ARow 3 and reads row 2.
  if (ARow <= 0) return;
  const int row = AdvStringGrid1->currentRow();
  if (row < 0) return;
  const QTableWidgetItem* dateCell = AdvStringGrid1->item(row, 1);
  const QTableWidgetItem* nameCell = AdvStringGrid1->item(row, 2);
  // A row with no date text or no name cell is skipped without a message.
  if (!dateCell || dateCell->text().isEmpty() || !nameCell) return;
  TWorkingState& w = Work();
  if (!w.Backup) return;
  const QString question = Txt(LangStore().Text(110201906)) + " " + dateCell->text() + "?";
  const std::string path =
      IncludeTrailingPathDelimiter(ArchiveFolderOrRoot(w.Backup->bckset.folder)) +
      nameCell->text().toStdString();
  // A restore from the list always passes local as true, and fromList makes RestoreArchive copy
  // Edit4 into the settings.
  RestoreArchive(question, QString::fromStdString(path), true, true);
}

void TForm2::BitBtn3Click() {
  const int row = AdvStringGrid1->currentRow();
  if (row < 0) return;
  AdvStringGrid1DblClickCell(row + 1, AdvStringGrid1->currentColumn());
}

void TForm2::BitBtn2Click() {
  TWorkingState& w = Work();
  if (!w.Backup) return;
  // The dialog starts in the program folder, not the archive folder.
  const QString path = OpenDialog1(this, QString::fromStdString(ProgramDir()));
  if (path.isEmpty()) return;
  TFileInfo fi;
  // The file is refused if its header cannot be read or its database kind differs from the current
  // one. When the current kind is kDbTypeAccess, a file of any kind passes this check.
  if (w.Backup->GetFIleInfo(path.toStdString(), fi) != 0 ||
      (fi.dbType != w.dbType && w.dbType != kDbTypeAccess)) {
    ShowMessage(this, Txt(LangStore().Text(1532301397)));
    return;
  }
  const QString question = Txt(LangStore().Text(863274394)) + " " + path + "?";
  // Here local follows the hidden check box, and fromList is false, so bckset.roboczy keeps its
  // stored value.
  RestoreArchive(question, path, CheckBox1->isChecked(), false);
}

void TForm2::RestoreArchive(const QString& question, const QString& path, bool local,
                            bool fromList) {
  TWorkingState& w = Work();
  const QString caption = Txt(LangStore().Text(1661082807));
  if (!AskYesNoWarning(this, caption, question + kParagraph + Txt(LangStore().Text(501007077)))) {
    return;
  }
  TBackup& backup = *w.Backup;
  // Clearing before the prompt means an empty pwd afterwards shows that no password was entered,
  // and then the deployment pass phrase is used.
  SecureWipe(backup.pwd);
  backup.pwd.clear();
  ShowPasswordPrompt(this);
  if (backup.pwd.empty()) backup.pwd = Deployment().ArchivePassPhrase;
  if (fromList) backup.bckset.roboczy = Edit4->text().toStdString();
  FillJobContext();
  backup.ReBackup(w.ADOCommand1, w.ADODataSet1, path.toStdString(), local);
  // The password is wiped after ReBackup returns, whatever that call did.
  SecureWipe(backup.pwd);
  backup.pwd.clear();
}

void TForm2::BitBtn7Click() { AdvPanel1->setVisible(!AdvPanel1->isVisible()); }

void TForm2::BitBtn4Click() {
  // A cancelled chooser returns an empty text and nothing changes. A new archive folder also
  // rescans the list, which is drawn from that folder.
  const QString dir = ChooseDir(this, Txt(LangStore().Text(1241591625)));
  if (dir.isEmpty() || !Work().Backup) return;
  Work().Backup->bckset.folder = dir.toStdString();
  Edit1->setText(dir);
  RefreshSG();
}

void TForm2::BitBtn6Click() {
  const QString dir = ChooseDir(this, Txt(LangStore().Text(1241591625)));
  if (dir.isEmpty() || !Work().Backup) return;
  Work().Backup->bckset.roboczy = dir.toStdString();
  Edit4->setText(dir);
}

void TForm2::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  // Closing the main window closes the configuration window and so ends the program. A hidden
  // window's close does not end the event loop by itself, so end it here.
  if (!form1_ || form1_->close()) QCoreApplication::quit();
}
