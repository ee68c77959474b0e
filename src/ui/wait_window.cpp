#include "ui/wait_window.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QThread>
#include <QVBoxLayout>

#include "i18n/lang_store.h"
#include "i18n/text_ids.h"
#include "session/working_state.h"
#include "widgets/screen_fit.h"

WaitWindow::WaitWindow(QWidget* owner)
    : QDialog(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint) {
  setObjectName("backupwait");
  QFont f("Tahoma");
  f.setPointSize(8);
  setFont(f);
  setWindowTitle(QString::fromStdString(AppTitle));
  setModal(true);

  labelFrame = new QFrame(this);
  labelFrame->setObjectName("Panel1");
  labelFrame->setGeometry(0, 0, 369, 69);
  auto* layout = new QVBoxLayout(labelFrame);
  layout->setContentsMargins(0, 10, 0, 0);
  messageLabel =
      new QLabel(QString::fromStdString(LangStore().Text(TextId::WaitOperating)), labelFrame);
  messageLabel->setObjectName("Label1");
  messageLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  messageLabel->setWordWrap(true);
  QFont bold = messageLabel->font();
  bold.setBold(true);
  messageLabel->setFont(bold);
  layout->addWidget(messageLabel);

  busyBar = new QProgressBar(this);
  busyBar->setObjectName("AdvProgressBar1");
  busyBar->setGeometry(24, 75, 305, 18);
  QFont verdana("Verdana");
  verdana.setPointSize(8);
  busyBar->setFont(verdana);
  busyBar->setTextVisible(false);
  // A range of 0..0 is the endless busy animation.
  busyBar->setRange(0, 0);
  // A bar without a percentage says nothing to a screen reader by itself.
  busyBar->setAccessibleName(QString::fromStdString(LangStore().Text(TextId::WaitOperating)));
  FitToScreen(this, QSize(369, 101), false);
}

WaitWindow::~WaitWindow() = default;

std::string WaitWindow::LabelText() const { return messageLabel->text().toStdString(); }

void WaitWindow::SetLabelText(const std::string& text) {
  messageLabel->setText(QString::fromStdString(text));
}

void WaitWindow::ShowModal() {
  if (closeRequested_.load()) return;
  inModal_ = true;
  exec();
  inModal_ = false;
}

void WaitWindow::Close() {
  // The flag first: a ShowModal that starts after this line returns at once, and one already
  // running receives the queued call below.
  closeRequested_.store(true);
  if (QThread::currentThread() == thread()) {
    closeOnUiThread();
  } else {
    QMetaObject::invokeMethod(
        this, [this] { closeOnUiThread(); }, Qt::QueuedConnection);
  }
}

void WaitWindow::closeOnUiThread() {
  if (inModal_) done(QDialog::Accepted);
}

void WaitWindow::closeEvent(QCloseEvent* event) {
  if (closeRequested_.load()) {
    QDialog::closeEvent(event);
  } else {
    event->ignore();
  }
}

void WaitWindow::reject() {
  if (closeRequested_.load()) QDialog::reject();
}
