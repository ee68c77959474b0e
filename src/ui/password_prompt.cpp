#include "ui/password_prompt.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>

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
// Qt's line edits begin their text this far inside their contents.
constexpr int kLineTextIndent = 2;

// The window theme sets every control's text colour, which outranks a palette.
void SetTextColour(QWidget* w, const char* type, const QColor& colour, const QString& more) {
  QPalette p = w->palette();
  p.setColor(QPalette::Text, colour);
  p.setColor(QPalette::WindowText, colour);
  w->setPalette(p);
  w->setStyleSheet(QStringLiteral("%1 { color: %2; %3 }").arg(type, colour.name(), more));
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
  passwordEdit->setEchoMode(QLineEdit::Password);
  // Black, and masked with "*" also when the theme could not be applied.
  SetTextColour(passwordEdit, "QLineEdit", Qt::black, "lineedit-password-character: 42;");
  // The hint lies over the empty line rather than in it: the line stays an empty password line,
  // which a screen reader reads as such, with the hint as its description. Qt's own placeholder
  // cannot be the hint: under a style sheet it is drawn half transparent, too pale to read.
  hintLabel = new QLabel(passwordEdit);
  hintLabel->setObjectName("Edit1Hint");
  hintLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Grey enough to read: 4.5:1 on the white field.
  SetTextColour(hintLabel, "QLabel", kHintGrey, "background: transparent;");
  setTabOrder(okButton, passwordEdit);
  requestLabel->setBuddy(passwordEdit);

  passwordEdit->installEventFilter(this);
  // Typing at once, with the focus still on OK, types into the line.
  okButton->installEventFilter(this);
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
  passwordEdit->clear();
  // Where the line's own text would begin.
  QStyleOptionFrame option;
  option.initFrom(passwordEdit);
  option.lineWidth = passwordEdit->hasFrame() ? 1 : 0;
  const QRect text = passwordEdit->style()
                         ->subElementRect(QStyle::SE_LineEditContents, &option, passwordEdit)
                         .marginsRemoved(passwordEdit->textMargins())
                         .adjusted(kLineTextIndent, 0, 0, 0);
  hintLabel->setText(PromptHint);
  hintLabel->setGeometry(text);
  hintLabel->show();
  passwordEdit->setAccessibleDescription(PromptHint);
}

bool PasswordPrompt::showsHint() const { return !hintLabel->isHidden(); }

void PasswordPrompt::onPasswordLineEntered() {
  hintLabel->hide();
  passwordEdit->setAccessibleDescription(QString());
  passwordEdit->clear();
}

bool PasswordPrompt::takeTypedKey(const QKeyEvent& key) {
  if (!showsHint()) return false;
  // A character, not a shortcut: AltGr (Ctrl+Alt on Windows) still types one.
  const Qt::KeyboardModifiers mods =
      key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  const bool altGr = mods == (Qt::ControlModifier | Qt::AltModifier);
  if (mods != Qt::NoModifier && !altGr) return false;
  const QString text = key.text();
  if (text.isEmpty() || !std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); }))
    return false;
  // As if the line had been clicked first.
  passwordEdit->setFocus(Qt::MouseFocusReason);
  if (showsHint()) onPasswordLineEntered();
  passwordEdit->insert(text);
  return true;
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
  if (watched == okButton && event->type() == QEvent::KeyPress &&
      takeTypedKey(*static_cast<QKeyEvent*>(event)))
    return true;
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
