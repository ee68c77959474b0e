#include "qt_job_ui.h"

#include "backup_wait.h"
#include "dialogs.h"

std::unique_ptr<IWaitWindow> TQtJobUi::CreateWaitWindow() {
  // Without an owner, centred on the desktop.
  return std::make_unique<Tbackupwait>();
}

void TQtJobUi::ShowMessage(const std::string& text) {
  ::ShowMessage(parent_.data(), QString::fromStdString(text));
}
