/*
 * Builds the fixed-size folder choice dialog, fills its two edits from the backup object's bckset
 * in the working state, and hides the owner window. The default-folders box is offered only when
 * both folders are already known, and while it is checked the edits are disabled. The confirm
 * button needs a working folder, writes both edits back into bckset and accepts. Closing by the
 * window frame or Escape while cc is set calls EndProcess(0) instead.
 */
#include "choose_folder.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "backup.h"
#include "dialogs.h"
#include "form_style.h"
#include "lang_store.h"
#include "pictures.h"
#include "working_state.h"

namespace {
QString Txt(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

TChooseFolderForm::TChooseFolderForm(QWidget* owner) : QDialog(owner) {
  setObjectName("ChooseFolderForm");
  setFixedSize(424, 315);
  setFont(FormFont());

  Image1 = new QLabel(this);
  Image1->setObjectName("Image1");
  Image1->setGeometry(0, 0, 424, 69);
  Image1->setPixmap(BannerPicture());
  Image1->setScaledContents(true);
  cc = true;

  imgStopka = new QLabel(this);
  imgStopka->setObjectName("imgStopka");
  imgStopka->setGeometry(0, 315 - 42, 424, 42);
  imgStopka->setPixmap(FooterPicture());
  imgStopka->setScaledContents(true);

  // The captions given here are replaced by language store texts further down; only the geometry
  // and object names set here stay.
  CheckBox1 = new QCheckBox("zzzUżyj folderów domyślnych", this);
  CheckBox1->setObjectName("CheckBox1");
  CheckBox1->setGeometry(41, 92, 168, 17);
  Label1 = new QLabel("zzz2. Wskaż folder roboczy", this);
  Label1->setObjectName("Label1");
  Label1->move(41, 122);
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName("Edit1");
  Edit1->setGeometry(56, 141, 313, 21);
  BitBtn1 = new QPushButton("...", this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn1->setGeometry(375, 139, 24, 25);
  // Off so that Enter keeps going to the default button BitBtn3 even when a browse button has
  // focus.
  BitBtn1->setAutoDefault(false);
  Label4 = new QLabel("zzz2. Wskaż folder archiwum", this);
  Label4->setObjectName("Label4");
  Label4->move(41, 173);
  Edit4 = new QLineEdit(this);
  Edit4->setObjectName("Edit4");
  Edit4->setGeometry(56, 192, 313, 21);
  BitBtn2 = new QPushButton("...", this);
  BitBtn2->setObjectName("BitBtn2");
  BitBtn2->setGeometry(375, 190, 24, 25);
  BitBtn2->setAutoDefault(false);
  BitBtn3 = new QPushButton("Dalej", this);
  BitBtn3->setObjectName("BitBtn3");
  BitBtn3->setGeometry(176, 224, 75, 25);
  BitBtn3->setDefault(true);

  QFont bold = FormFont();
  bold.setBold(true);
  Label1->setFont(bold);
  Label4->setFont(bold);

  // SetCharset runs before the texts are set, on the four controls whose captions come from the
  // language store.
  for (QWidget* w : {static_cast<QWidget*>(Label1), static_cast<QWidget*>(CheckBox1),
                     static_cast<QWidget*>(Label4), static_cast<QWidget*>(BitBtn3)})
    SetCharset(w);
  CheckBox1->setText(Txt(LangStore().Text(36493561)));
  Label1->setText("2.1 " + Txt(LangStore().Text(2126312121)));
  Label4->setText("2.2 " + Txt(LangStore().Text(2067773657)));
  BitBtn3->setText(Txt(LangStore().Text(140532314)));
  // Sized once the translated text is in place, because move() above gave the labels only a
  // position.
  Label1->adjustSize();
  Label4->adjustSize();
  setWindowTitle(VersionCaption());

  if (TBackup* backup = Work().Backup.get()) {
    Edit1->setText(Txt(backup->bckset.roboczy));
    Edit4->setText(Txt(backup->bckset.folder));
  }
  // Both folders must be filled: with only the working folder known, the box starts unchecked and
  // disabled, so the user cannot switch to defaults and must use the edits.
  const bool defaults = !Edit1->text().isEmpty() && !Edit4->text().isEmpty();
  CheckBox1->setChecked(defaults);
  CheckBox1->setEnabled(defaults);
  SetFieldsEnabled(!defaults);

  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
  connect(CheckBox1, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });
  connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });

  if (owner) owner->hide();
}

TChooseFolderForm::~TChooseFolderForm() = default;

void TChooseFolderForm::SetFieldsEnabled(bool enabled) {
  Edit1->setEnabled(enabled);
  Edit4->setEnabled(enabled);
  Label1->setEnabled(enabled);
  Label4->setEnabled(enabled);
}

// An empty result means nothing was chosen, so the click handlers leave the edit as it is.
QString TChooseFolderForm::ChooseDir(const QString& Caption) { return ::ChooseDir(this, Caption); }

void TChooseFolderForm::BitBtn1Click() {
  const QString dir = ChooseDir(Txt(LangStore().Text(510416177)));
  if (!dir.isEmpty()) Edit1->setText(dir);
}

void TChooseFolderForm::BitBtn2Click() {
  const QString dir = ChooseDir(Txt(LangStore().Text(1241591625)));
  if (!dir.isEmpty()) Edit4->setText(dir);
}

void TChooseFolderForm::CheckBox1Click() { SetFieldsEnabled(!CheckBox1->isChecked()); }

void TChooseFolderForm::BitBtn3Click() {
  // Only the working folder is required; an empty archive folder is stored as empty. Without a
  // backup object nothing is stored, but the dialog still accepts.
  if (Edit1->text().isEmpty()) {
    ShowMessage(this, Txt(LangStore().Text(341582801)));
    return;
  }
  if (TBackup* backup = Work().Backup.get()) {
    backup->bckset.folder = Edit4->text().toStdString();
    backup->bckset.roboczy = Edit1->text().toStdString();
  }
  // Cleared before accept so that the dialog closing afterwards does not end the program.
  cc = false;
  accept();
}

void TChooseFolderForm::closeEvent(QCloseEvent* event) {
  if (cc) {
    // closeEvent and reject both test and clear cc before EndProcess, so this dialog calls
    // EndProcess at most once.
    cc = false;
    EndProcess(0);
  }
  QDialog::closeEvent(event);
}

void TChooseFolderForm::reject() {
  // Escape closes a dialog without a close event; it is a way out like any other.
  if (cc) {
    cc = false;
    EndProcess(0);
  }
  QDialog::reject();
}
