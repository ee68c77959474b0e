#pragma once
// The jobs' wait window, with Qt. The outcome text a job hands over is kept for the main window,
// which shows it with the job's cause and the icon for how it ended.

#include <string>

#include "jobs/job_ui.h"

class QtJobUi : public IJobUi {
 public:
  std::unique_ptr<IWaitWindow> CreateWaitWindow() override;
  void ShowMessage(const std::string& text) override;
  // The last text handed over, which is then forgotten.
  std::string TakeMessage();

 private:
  std::string message_;
};
