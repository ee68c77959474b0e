/*
 * Lets the user pick one company from a combo box whose lines carry the addresses of their
 * entries. OK with a selection stores the entry's database name and the shown text as the company
 * name in the working state, runs onCompanyChosen and accepts. Closing any other way while
 * closingEndsProgram is set calls EndProcess(0). The 428×202 layout sits inside a scrolling
 * content widget, and FitToScreen sizes the dialog for the screen.
 */
#include "catalog/company_choice_dialog.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "i18n/lang_store.h"
#include "i18n/text_ids.h"
#include "session/working_state.h"
#include "widgets/dialogs.h"
#include "widgets/form_style.h"
#include "widgets/pictures.h"
#include "widgets/screen_fit.h"

CompanyChoiceDialog::CompanyChoiceDialog(QWidget* owner) : QDialog(owner) {
  setObjectName("ChoosePodmiot");
  setWindowTitle(VersionCaption());
  setFont(FormFont());
  QWidget* content = ScrollingContent(this);
  content->setFixedSize(428, 202);

  bannerImage = new QLabel(content);
  bannerImage->setObjectName("Image1");
  bannerImage->setGeometry(0, 0, 428, 69);

  promptLabel = new QLabel("Wybierz podmiot", content);
  promptLabel->setObjectName("Label1");
  promptLabel->move(88, 95);
  SetCharset(promptLabel);
  promptLabel->setText(QString::fromStdString(LangStore().Text(TextId::ChooseCompany)));

  companyCombo = new QComboBox(content);
  companyCombo->setObjectName("ComboBox1");
  companyCombo->setEditable(false);
  companyCombo->setGeometry(88, 114, 265, 21);

  okButton = new QPushButton("OK", content);
  okButton->setObjectName("BitBtn1");
  okButton->setGeometry(184, 145, 75, 25);
  okButton->setDefault(true);
  // The buddy passes the prompt label's keyboard focus on to the combo box.
  promptLabel->setBuddy(companyCombo);
  UseFormFontThroughout(this);
  promptLabel->adjustSize();
  FitCaption(okButton);
  connect(okButton, &QPushButton::clicked, this, [this] { onOkClicked(); });
  FitToScreen(this, QSize(428, 202), false);
}

CompanyChoiceDialog::~CompanyChoiceDialog() = default;

void CompanyChoiceDialog::setLines(const std::vector<CompanyLine>& lines) {
  companyCombo->clear();
  for (const CompanyLine& line : lines)
    companyCombo->addItem(QString::fromStdString(line.text),
                          QVariant::fromValue(static_cast<const void*>(line.entry)));
  // Nothing is preselected, so onOkClicked returns without effect until a company is picked.
  companyCombo->setCurrentIndex(-1);
}

const CompanyEntry* CompanyChoiceDialog::selectedCompany() const {
  const int i = companyCombo->currentIndex();
  if (i < 0) return nullptr;
  return static_cast<const CompanyEntry*>(companyCombo->itemData(i).value<const void*>());
}

void CompanyChoiceDialog::onOkClicked() {
  const CompanyEntry* rec = selectedCompany();
  if (!rec) return;
  hide();
  Work().productDatabaseName = rec->databaseName;
  // currentText is the text shown for the chosen line, not the database name stored above.
  Work().companyName = companyCombo->currentText().toStdString();
  if (onCompanyChosen) onCompanyChosen();
  // Cleared only after the callback and just before accept, so the hide that follows does not end
  // the program.
  closingEndsProgram = false;
  accept();
}

void CompanyChoiceDialog::closeEvent(QCloseEvent* event) {
  if (closingEndsProgram) {
    closingEndsProgram = false;
    EndProcess(0);
  }
  QDialog::closeEvent(event);
}

void CompanyChoiceDialog::reject() {
  // Escape closes a dialog without a close event; it is a way out like any other.
  if (closingEndsProgram) {
    closingEndsProgram = false;
    // closeEvent and reject both clear the flag before EndProcess, so this dialog calls it at most
    // once.
    EndProcess(0);
  }
  QDialog::reject();
}
