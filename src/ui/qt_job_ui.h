#pragma once
// The jobs' wait window, with Qt. The outcome text a job hands over is kept for the main window,
// which shows it with the job's cause and the icon for how it ended. A job given a progress gets
// a wait window that shows it.

#include <string>

#include "jobs/job_ui.h"

class WindowJobProgress;

class QtJobUi : public IJobUi {
 public:
  std::unique_ptr<IWaitWindow> CreateWaitWindow() override;
  void ShowMessage(const std::string& text) override;
  // The last text handed over, which is then forgotten.
  std::string TakeMessage();
  // The progress of the job about to start, shown by the wait window made next; null for none.
  void SetProgress(WindowJobProgress* progress) { progress_ = progress; }

 private:
  std::string message_;
  WindowJobProgress* progress_ = nullptr;
};
