/*
 * Shows a fixed-size dialog with a combo box of companies and an OK button. SetLines fills the box
 * with display texts and keeps each entry's address as item data, which SelectedPodmiot casts
 * back. OK with a selection stores the entry's database name in the working state, runs
 * getBaseSettings and accepts. Closing any other way while cc is set ends the program.
 */
#include "choose_podmiot.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "dialogs.h"
#include "form_style.h"
#include "lang_store.h"
#include "pictures.h"
#include "working_state.h"

TChoosePodmiot::TChoosePodmiot(QWidget* owner) : QDialog(owner) {
  setObjectName("ChoosePodmiot");
  setWindowTitle("ChoosePodmiot");
  setFixedSize(428, 202);
  setFont(FormFont());

  Image1 = new QLabel(this);
  Image1->setObjectName("Image1");
  Image1->setGeometry(0, 0, 428, 69);

  Label1 = new QLabel("Wybierz podmiot", this);
  Label1->setObjectName("Label1");
  Label1->move(88, 95);
  SetCharset(Label1);
  Label1->setText(QString::fromStdString(LangStore().Text(1497217098)));
  Label1->adjustSize();

  ComboBox1 = new QComboBox(this);
  ComboBox1->setObjectName("ComboBox1");
  ComboBox1->setEditable(false);
  ComboBox1->setGeometry(88, 114, 265, 21);

  BitBtn1 = new QPushButton("OK", this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn1->setGeometry(184, 145, 75, 25);
  BitBtn1->setDefault(true);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
}

TChoosePodmiot::~TChoosePodmiot() = default;

void TChoosePodmiot::SetLines(const std::vector<TPodmiotLine>& lines) {
  ComboBox1->clear();
  for (const TPodmiotLine& line : lines)
    ComboBox1->addItem(QString::fromStdString(line.text),
                       QVariant::fromValue(static_cast<const void*>(line.podmiot)));
  // No line is preselected, so OK does nothing until the user picks one.
  ComboBox1->setCurrentIndex(-1);
}

const TPodmiotRec* TChoosePodmiot::SelectedPodmiot() const {
  const int i = ComboBox1->currentIndex();
  if (i < 0) return nullptr;
  return static_cast<const TPodmiotRec*>(ComboBox1->itemData(i).value<const void*>());
}

void TChoosePodmiot::BitBtn1Click() {
  const TPodmiotRec* rec = SelectedPodmiot();
  if (!rec) return;
  // Hidden before the callback so the dialog is out of view while it runs; cc is still true during
  // the callback.
  hide();
  Work().pd_db_name = rec->dbName;
  if (getBaseSettings) getBaseSettings();
  cc = false;
  accept();
}

void TChoosePodmiot::closeEvent(QCloseEvent* event) {
  if (cc) {
    cc = false;
    EndProcess(0);
  }
  QDialog::closeEvent(event);
}

void TChoosePodmiot::reject() {
  // Escape closes a dialog without a close event; it is a way out like any other.
  if (cc) {
    cc = false;
    EndProcess(0);
  }
  QDialog::reject();
}
