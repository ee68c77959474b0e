#include "pwdbox.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

#include "backup.h"
#include "lang_store.h"
#include "platform.h"
#include "working_state.h"

QString PromptHint;
Tpwdbox* pwdbox = nullptr;

namespace {
void SetTextColour(QLineEdit* edit, const QColor& colour) {
  QPalette p = edit->palette();
  p.setColor(QPalette::Text, colour);
  edit->setPalette(p);
  // The window theme sets every control's text colour, which outranks a palette.
  // The mask character is set here too, for when the theme could not be applied.
  edit->setStyleSheet(QStringLiteral("QLineEdit { color: %1; lineedit-password-character: 42; }")
                          .arg(colour.name()));
}

// The password goes to the engine object and nowhere else.
void StorePassword(const QString& text) {
  if (!Work().Backup) return;
  std::string& pwd = Work().Backup->pwd;
  SecureWipe(pwd);
  pwd = text.toStdString();
}
}  // namespace

Tpwdbox::Tpwdbox(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("pwdbox");
  setWindowTitle("pwdbox");
  setFixedSize(239, 99);
  QFont f("Tahoma");
  f.setPixelSize(11);
  setFont(f);

  // Created first so that it is first in the focus chain: the line must not take the focus
  // when the window opens.
  BitBtn1 = new QPushButton("OK", this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn1->setGeometry(81, 66, 75, 25);
  BitBtn1->setAutoDefault(false);
  Label1 = new QLabel("Label1", this);
  Label1->setObjectName("Label1");
  Label1->move(16, 8);
  Edit1 = new QLineEdit("test", this);
  Edit1->setObjectName("Edit1");
  Edit1->setGeometry(16, 34, 202, 21);
  setTabOrder(BitBtn1, Edit1);

  Edit1->installEventFilter(this);
  connect(BitBtn1, &QPushButton::clicked, this, &Tpwdbox::BitBtn1Click);
  FormCreate();
}

Tpwdbox::~Tpwdbox() {
  // Nothing typed outlives the window in its own buffers longer than needed.
  Edit1->clear();
}

void Tpwdbox::FormCreate() {
  setWindowTitle(QString::fromStdString(LangStore().Text(1310407662)));
  Label1->setText(QString::fromStdString(LangStore().Text(220389453)));
  Label1->adjustSize();
  PromptHint = "[" + QString::fromStdString(LangStore().Text(1555683076)) + "]";
}

void Tpwdbox::FormActivate() {
  BitBtn1->setFocus(Qt::OtherFocusReason);
  Edit1->setEchoMode(QLineEdit::Normal);
  SetTextColour(Edit1, QColor(192, 192, 192));
  Edit1->setText(PromptHint);
}

void Tpwdbox::Edit1Enter() {
  Edit1->setEchoMode(QLineEdit::Password);
  Edit1->clear();
  SetTextColour(Edit1, Qt::black);
}

bool Tpwdbox::Edit1KeyPress(int key) {
  if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
  BitBtn1Click();
  return true;
}

void Tpwdbox::BitBtn1Click() {
  if (Edit1->text() == PromptHint) Edit1->clear();
  StorePassword(Edit1->text());
  accept();
}

void Tpwdbox::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) FormActivate();
}

bool Tpwdbox::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Edit1) {
    if (event->type() == QEvent::FocusIn) {
      // Coming back from another window is not entering the line.
      const auto reason = static_cast<QFocusEvent*>(event)->reason();
      if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) Edit1Enter();
    } else if (event->type() == QEvent::KeyPress) {
      if (Edit1KeyPress(static_cast<QKeyEvent*>(event)->key())) return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void Tpwdbox::reject() {
  // Leaving the prompt any other way counts as an empty answer.
  Edit1->clear();
  StorePassword(QString());
  QDialog::reject();
}
