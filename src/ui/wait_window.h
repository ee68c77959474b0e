#pragma once
// The small modal window that covers the program while a job or the first folder scan runs.
// It shows activity, not progress. A close request may come from any thread and at any time,
// also before the window is shown; it is never lost.

#include <QDialog>
#include <atomic>
#include <string>

#include "jobs/job_ui.h"

class QFrame;
class QLabel;
class QProgressBar;

class WaitWindow : public QDialog, public IWaitWindow {
  Q_OBJECT
 public:
  explicit WaitWindow(QWidget* owner = nullptr);
  ~WaitWindow() override;

  QFrame* labelFrame;
  QLabel* messageLabel;
  QProgressBar* busyBar;

  std::string LabelText() const override;
  void SetLabelText(const std::string& text) override;
  void ShowModal() override;
  void Close() override;

  bool closeRequested() const { return closeRequested_.load(); }

 protected:
  // The user cannot dismiss the window while the work runs: the work's code is read only
  // after it has ended anyway, and the main window must stay disabled until then.
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void closeOnUiThread();

  std::atomic<bool> closeRequested_{false};
  bool inModal_ = false;
};
