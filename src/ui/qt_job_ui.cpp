#include "qt_job_ui.h"

#include "dialogs.h"
#include "wait_window.h"

std::unique_ptr<IWaitWindow> QtJobUi::CreateWaitWindow() {
  // Without an owner, centred on the desktop.
  return std::make_unique<WaitWindow>();
}

void QtJobUi::ShowMessage(const std::string& text) {
  ::ShowMessage(parent_.data(), QString::fromStdString(text));
}
