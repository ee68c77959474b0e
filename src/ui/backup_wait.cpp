/*
 * A modal busy window with an endless progress bar that closes only when the code asks. Close sets
 * an atomic flag and ends the modal loop on the dialog's own thread, either at once or through a
 * queued call from another thread. Until that flag is set, the close button and Escape do nothing.
 * ShowModal runs the modal loop only while no close has been asked for, so a Close that comes
 * before ShowModal still works. inModal_ tells the close step whether there is a loop to end.
 */
#include "backup_wait.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QThread>
#include <QVBoxLayout>

#include "working_state.h"

Tbackupwait::Tbackupwait(QWidget* owner)
    : QDialog(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint) {
  setObjectName("backupwait");
  setFixedSize(369, 101);
  QFont f("Tahoma");
  f.setPointSize(8);
  setFont(f);
  setWindowTitle(QString::fromStdString(AppTitle));
  setModal(true);

  Panel1 = new QFrame(this);
  Panel1->setObjectName("Panel1");
  Panel1->setGeometry(0, 0, 369, 69);
  auto* layout = new QVBoxLayout(Panel1);
  layout->setContentsMargins(0, 10, 0, 0);
  Label1 = new QLabel("Operating...", Panel1);
  Label1->setObjectName("Label1");
  Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  Label1->setWordWrap(true);
  QFont bold = Label1->font();
  bold.setBold(true);
  Label1->setFont(bold);
  layout->addWidget(Label1);

  AdvProgressBar1 = new QProgressBar(this);
  AdvProgressBar1->setObjectName("AdvProgressBar1");
  AdvProgressBar1->setGeometry(24, 75, 305, 18);
  QFont verdana("Verdana");
  verdana.setPointSize(8);
  AdvProgressBar1->setFont(verdana);
  AdvProgressBar1->setTextVisible(false);
  // A range of 0..0 is the endless busy animation.
  AdvProgressBar1->setRange(0, 0);
}

Tbackupwait::~Tbackupwait() = default;

std::string Tbackupwait::LabelText() const { return Label1->text().toStdString(); }

void Tbackupwait::SetLabelText(const std::string& text) {
  Label1->setText(QString::fromStdString(text));
}

void Tbackupwait::ShowModal() {
  // If Close already ran, for example when the work ended before the window was shown, opening now
  // would leave a modal loop that no call will ever end.
  if (closeRequested_.load()) return;
  inModal_ = true;
  exec();
  inModal_ = false;
}

void Tbackupwait::Close() {
  // The flag first: a ShowModal that starts after this line returns at once, and one already
  // running receives the queued call below.
  closeRequested_.store(true);
  if (QThread::currentThread() == thread()) {
    CloseOnUiThread();
  } else {
    // done must run on the dialog's thread, so a call from a worker thread is queued to that
    // thread's event loop.
    QMetaObject::invokeMethod(
        this, [this] { CloseOnUiThread(); }, Qt::QueuedConnection);
  }
}

void Tbackupwait::CloseOnUiThread() {
  // With no loop running there is nothing to end, and the flag alone makes a later ShowModal
  // return at once.
  if (inModal_) done(QDialog::Accepted);
}

void Tbackupwait::closeEvent(QCloseEvent* event) {
  if (closeRequested_.load()) {
    QDialog::closeEvent(event);
  } else {
    // The user cannot dismiss the wait window by its close button while the work it covers is
    // still running.
    event->ignore();
  }
}

void Tbackupwait::reject() {
  // Escape comes here; without the flag it does nothing, so the key cannot end the wait either.
  if (closeRequested_.load()) QDialog::reject();
}
