/*
 * Makes each wait window with no owner, showing the set progress if any, and keeps the last
 * message until TakeMessage empties it.
 */
#include "ui/qt_job_ui.h"

#include <utility>

#include "ui/wait_window.h"

std::unique_ptr<IWaitWindow> QtJobUi::CreateWaitWindow() {
  // Without an owner, centred on the desktop.
  auto window = std::make_unique<WaitWindow>();
  if (progress_) window->TrackJob(progress_);
  return window;
}

void QtJobUi::ShowMessage(const std::string& text) { message_ = text; }

std::string QtJobUi::TakeMessage() { return std::exchange(message_, std::string()); }
