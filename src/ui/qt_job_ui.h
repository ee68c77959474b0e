#pragma once
// The jobs' wait window and message box, with Qt.

#include <QPointer>
#include <QWidget>

#include "job_ui.h"

class QtJobUi : public IJobUi {
 public:
  // parent: the window message boxes belong to; may be null.
  explicit QtJobUi(QWidget* parent = nullptr) : parent_(parent) {}
  std::unique_ptr<IWaitWindow> CreateWaitWindow() override;
  void ShowMessage(const std::string& text) override;

 private:
  QPointer<QWidget> parent_;
};
