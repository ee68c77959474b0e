#pragma once
// The jobs' wait window and message box, with Qt.

#include <QPointer>
#include <QWidget>

#include "job_ui.h"

class TQtJobUi : public IJobUi {
 public:
  // parent: the window message boxes belong to; may be null.
  explicit TQtJobUi(QWidget* parent = nullptr) : parent_(parent) {}
  std::unique_ptr<IWaitWindow> CreateWaitWindow() override;
  void ShowMessage(const std::string& text) override;

 private:
  QPointer<QWidget> parent_;
};
