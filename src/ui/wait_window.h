#pragma once
// The small modal window that covers the program while a job or the first folder scan runs.
// Alone it shows activity; given a job's progress it shows the whole job's bar, the step under
// way with its time left, and a Stop button. A close request may come from any thread and at
// any time, also before the window is shown; it is never lost.

#include <QDialog>
#include <QElapsedTimer>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "jobs/job_estimate.h"
#include "jobs/job_ui.h"

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class WindowJobProgress;

class WaitWindow : public QDialog, public IWaitWindow {
  Q_OBJECT
 public:
  explicit WaitWindow(QWidget* owner = nullptr);
  ~WaitWindow() override;

  QFrame* labelFrame;
  QLabel* messageLabel;
  QLabel* stepLabel;  // the step under way and its time left; hidden without a job
  QProgressBar* busyBar;
  QPushButton* stopButton;  // hidden without a job

  std::string LabelText() const override;
  void SetLabelText(const std::string& text) override;
  void ShowModal() override;
  void Close() override;

  bool closeRequested() const { return closeRequested_.load(); }

  // UI thread, before the job's worker starts: show this job's progress and let it be stopped.
  void TrackJob(WindowJobProgress* progress);
  // Stop, Escape and the close button: asks, and on Yes tells the job to stop.
  void askToStop();

  // What the job reports, on the UI thread (see WindowJobProgress).
  void onStageStarted(uint64_t number, TJobStage stage, uint64_t totalBytes);
  void onBytesSoFar(uint64_t stageNumber, uint64_t done);
  void onServerPercent(int percent);
  void onStopAllowed(bool allowed);

 protected:
  // Without a job the user cannot dismiss the window: the work's code is read only after it has
  // ended anyway, and the main window must stay disabled until then. With a job, closing asks
  // to stop it.
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void closeOnUiThread();
  double Now() const;
  void showProgress();

  std::atomic<bool> closeRequested_{false};
  bool inModal_ = false;
  WindowJobProgress* progress_ = nullptr;
  std::optional<TJobEstimate> estimate_;
  QElapsedTimer clock_;
  QTimer* ticker_ = nullptr;  // the time left counts down between reports
  uint64_t stageNumber_ = 0;
  bool stopAllowed_ = true;
  bool stopping_ = false;
};
