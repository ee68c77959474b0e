#include "ui/wait_window.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "i18n/lang_store.h"
#include "i18n/text_ids.h"
#include "session/working_state.h"
#include "ui/window_job_progress.h"
#include "widgets/dialogs.h"
#include "widgets/form_style.h"
#include "widgets/screen_fit.h"

namespace {

QString T(uint32_t id) { return QString::fromStdString(LangStore().Text(id)); }

// "m:ss", or "h:mm:ss" from an hour on.
QString ClockText(double seconds) {
  const long s = seconds < 0 ? 0 : std::lround(seconds);
  if (s >= 3600)
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
  return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

uint32_t StepTextId(std::optional<TJobStage> stage) {
  if (!stage) return TextId::WaitStepStarting;
  switch (*stage) {
    case TJobStage::ServerBackup:
      return TextId::WaitStepServerBackup;
    case TJobStage::CopyDatabase:
      return TextId::WaitStepCopyDatabase;
    case TJobStage::Compress:
    case TJobStage::Encrypt:
    case TJobStage::WriteArchive:
      return TextId::WaitStepCompress;
    case TJobStage::ReadArchive:
      return TextId::WaitStepReadArchive;
    case TJobStage::Decrypt:
    case TJobStage::Inflate:
      return TextId::WaitStepInflate;
    case TJobStage::ServerRestore:
      return TextId::WaitStepServerRestore;
    case TJobStage::Verify:
      return TextId::WaitStepVerify;
  }
  return TextId::WaitStepStarting;
}

bool IsBackup(TJobPlan plan) {
  return plan == TJobPlan::SqlServerBackup || plan == TJobPlan::AccessBackup;
}

// The bar counts in tenths of a percent, so that a long job's bar moves between two percents.
constexpr int kBarSteps = 1000;

}  // namespace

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
  layout->setContentsMargins(4, 10, 4, 0);
  layout->setSpacing(2);
  messageLabel = new QLabel(T(TextId::WaitOperating), labelFrame);
  messageLabel->setObjectName("Label1");
  messageLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  messageLabel->setWordWrap(true);
  QFont bold = messageLabel->font();
  bold.setBold(true);
  messageLabel->setFont(bold);
  layout->addWidget(messageLabel);
  stepLabel = new QLabel(labelFrame);
  stepLabel->setObjectName("lblStep");
  stepLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  stepLabel->setWordWrap(true);
  stepLabel->hide();
  layout->addWidget(stepLabel);
  layout->addStretch(1);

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
  busyBar->setAccessibleName(T(TextId::WaitOperating));

  stopButton = new QPushButton(T(TextId::WaitStopButton), this);
  stopButton->setObjectName("btnStop");
  stopButton->setGeometry(277, 72, 80, 24);
  stopButton->setAutoDefault(false);
  stopButton->hide();
  connect(stopButton, &QPushButton::clicked, this, &WaitWindow::askToStop);
  FitToScreen(this, QSize(369, 101), false);
}

WaitWindow::~WaitWindow() = default;

std::string WaitWindow::LabelText() const { return messageLabel->text().toStdString(); }

void WaitWindow::SetLabelText(const std::string& text) {
  messageLabel->setText(QString::fromStdString(text));
}

void WaitWindow::TrackJob(WindowJobProgress* progress) {
  progress_ = progress;
  progress->Attach(this);
  estimate_.emplace(StepsOf(progress->Plan()));
  clock_.start();
  busyBar->setRange(0, kBarSteps);
  busyBar->setValue(0);
  stopButton->setText(T(TextId::WaitStopButton));
  FitCaption(stopButton);
  // The button keeps to the bar's row; a longer caption takes room from the bar.
  const int right = 369 - 12;
  stopButton->move(right - stopButton->width(), 72);
  busyBar->setGeometry(24, 75, stopButton->x() - 8 - 24, 18);
  stopButton->show();
  stepLabel->show();
  ticker_ = new QTimer(this);
  ticker_->setInterval(500);
  connect(ticker_, &QTimer::timeout, this, &WaitWindow::showProgress);
  ticker_->start();
  showProgress();
}

double WaitWindow::Now() const { return static_cast<double>(clock_.elapsed()) / 1000.0; }

void WaitWindow::onStageStarted(uint64_t number, TJobStage stage, uint64_t totalBytes) {
  if (!estimate_) return;
  stageNumber_ = number;
  estimate_->StageStarted(stage, totalBytes, Now());
  // The restore runs the server's step to its end once begun: a restore cut short would leave
  // the database unusable.
  if (stage == TJobStage::ServerRestore) onStopAllowed(false);
  showProgress();
}

void WaitWindow::onBytesSoFar(uint64_t stageNumber, uint64_t done) {
  // Counts of a stage that has ended since come late; the next count is the new stage's.
  if (!estimate_ || stageNumber != stageNumber_) return;
  estimate_->BytesSoFar(done, Now());
  showProgress();
}

void WaitWindow::onServerPercent(int percent) {
  if (!estimate_) return;
  estimate_->ServerPercent(percent, Now());
  showProgress();
}

void WaitWindow::onStopAllowed(bool allowed) {
  stopAllowed_ = allowed;
  stopButton->setEnabled(allowed && !stopping_);
  stopButton->setToolTip(allowed ? QString() : T(TextId::WaitStopNotAllowed));
  showProgress();
}

void WaitWindow::showProgress() {
  if (!estimate_) return;
  const double now = Now();
  const double fraction = estimate_->Fraction(now);
  busyBar->setValue(static_cast<int>(std::lround(fraction * kBarSteps)));
  // The percent stays off the bar, whose dark chunk would hide it.
  const QString percent = QStringLiteral(" \u2013 %1%").arg(static_cast<int>(fraction * 100));
  QString text;
  if (stopping_) {
    text = T(TextId::WaitStopping);
  } else if (!stopAllowed_) {
    text = T(TextId::WaitStopNotAllowed);
  } else {
    text = T(StepTextId(estimate_->Stage())) + percent;
    if (estimate_->ByElapsedTime())
      text += ", " + T(TextId::WaitNoServerProgress) + " " + ClockText(estimate_->StepSeconds(now));
    else if (const auto left = estimate_->SecondsLeft(now))
      text += ", " + T(TextId::WaitTimeLeft) + " " + ClockText(*left);
  }
  stepLabel->setText(text);
}

void WaitWindow::askToStop() {
  if (!progress_ || stopping_ || !stopAllowed_ || closeRequested_.load()) return;
  const uint32_t question = IsBackup(progress_->Plan()) ? TextId::WaitStopBackupQuestion
                                                        : TextId::WaitStopRestoreQuestion;
  if (!AskYesNoWarning(this, T(TextId::WaitStopButton), T(question))) return;
  // The job may have ended, or reached a step that cannot be stopped, while the question was up.
  if (!stopAllowed_ || closeRequested_.load()) return;
  stopping_ = true;
  progress_->RequestStop();
  stopButton->setEnabled(false);
  showProgress();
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
  if (ticker_) ticker_->stop();
  if (inModal_) done(QDialog::Accepted);
}

void WaitWindow::closeEvent(QCloseEvent* event) {
  if (closeRequested_.load()) {
    QDialog::closeEvent(event);
    return;
  }
  event->ignore();
  askToStop();
}

void WaitWindow::reject() {
  if (closeRequested_.load()) {
    QDialog::reject();
    return;
  }
  askToStop();
}
