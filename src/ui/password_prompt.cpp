#include "ui/password_prompt.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

#include "common/platform.h"
#include "i18n/lang_store.h"
#include "i18n/text_ids.h"
#include "jobs/backup.h"
#include "session/working_state.h"
#include "widgets/screen_fit.h"

QString PromptHint;
PasswordPrompt* startupPasswordPrompt = nullptr;

namespace {
const QColor kHintGrey(0x70, 0x70, 0x70);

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
  if (!Work().backupEngine) return;
  std::string& pwd = Work().backupEngine->restorePassword;
  SecureWipe(pwd);
  pwd = text.toStdString();
}
}  // namespace

PasswordPrompt::PasswordPrompt(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("pwdbox");
  setWindowTitle("pwdbox");
  QFont f("Tahoma");
  f.setPixelSize(11);
  setFont(f);

  // Created first so that it is first in the focus chain: the line must not take the focus
  // when the window opens.
  okButton = new QPushButton("OK", this);
  okButton->setObjectName("BitBtn1");
  okButton->setGeometry(81, 66, 75, 25);
  // Enter on the button (where the prompt opens) accepts, as Space does.
  okButton->setDefault(true);
  requestLabel = new QLabel("Label1", this);
  requestLabel->setObjectName("Label1");
  requestLabel->move(16, 8);
  passwordEdit = new QLineEdit("test", this);
  passwordEdit->setObjectName("Edit1");
  passwordEdit->setGeometry(16, 34, 202, 21);
  setTabOrder(okButton, passwordEdit);
  requestLabel->setBuddy(passwordEdit);

  passwordEdit->installEventFilter(this);
  connect(okButton, &QPushButton::clicked, this, &PasswordPrompt::onOkClicked);
  applyTexts();
  FitToScreen(this, QSize(239, 99), false);
}

PasswordPrompt::~PasswordPrompt() {
  // Nothing typed outlives the window in its own buffers longer than needed.
  passwordEdit->clear();
}

void PasswordPrompt::applyTexts() {
  setWindowTitle(QString::fromStdString(LangStore().Text(TextId::PasswordPromptCaption)));
  requestLabel->setText(QString::fromStdString(LangStore().Text(TextId::PasswordPromptRequest)));
  requestLabel->adjustSize();
  PromptHint = "[" + QString::fromStdString(LangStore().Text(TextId::PasswordPromptHint)) + "]";
}

void PasswordPrompt::showHint() {
  okButton->setFocus(Qt::OtherFocusReason);
  passwordEdit->setEchoMode(QLineEdit::Normal);
  // Grey enough to read: 4.5:1 on the white field.
  SetTextColour(passwordEdit, kHintGrey);
  passwordEdit->setText(PromptHint);
}

void PasswordPrompt::onPasswordLineEntered() {
  passwordEdit->setEchoMode(QLineEdit::Password);
  passwordEdit->clear();
  SetTextColour(passwordEdit, Qt::black);
}

bool PasswordPrompt::onPasswordKeyPress(int key) {
  if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
  onOkClicked();
  return true;
}

void PasswordPrompt::onOkClicked() {
  if (passwordEdit->text() == PromptHint) passwordEdit->clear();
  StorePassword(passwordEdit->text());
  accept();
}

void PasswordPrompt::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) showHint();
}

bool PasswordPrompt::eventFilter(QObject* watched, QEvent* event) {
  if (watched == passwordEdit) {
    if (event->type() == QEvent::FocusIn) {
      // Coming back from another window is not entering the line.
      const auto reason = static_cast<QFocusEvent*>(event)->reason();
      if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
        onPasswordLineEntered();
    } else if (event->type() == QEvent::KeyPress) {
      if (onPasswordKeyPress(static_cast<QKeyEvent*>(event)->key())) return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void PasswordPrompt::reject() {
  // The prompt has no way out but OK: Escape and the window manager's close would otherwise
  // look like cancelling the restore while it goes on with the pass phrase.
}
