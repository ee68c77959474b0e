#pragma once
// What the jobs need from the windows: a modal wait window that a worker can close, and a
// message box for the outcome. The windows implement it with Qt; the console companion and the
// tests with plain threads.

#include <memory>
#include <string>

class IWaitWindow {
 public:
  virtual ~IWaitWindow() = default;
  // The label text; starts as "Operating...".
  virtual std::string LabelText() const = 0;
  virtual void SetLabelText(const std::string& text) = 0;
  // UI thread: waits until Close was requested, returning at once if it already was.
  virtual void ShowModal() = 0;
  // Any thread; never lost, also when it comes before ShowModal.
  virtual void Close() = 0;
};

class IJobUi {
 public:
  virtual ~IJobUi() = default;
  virtual std::unique_ptr<IWaitWindow> CreateWaitWindow() = 0;
  // A plain message box with an OK button.
  virtual void ShowMessage(const std::string& text) = 0;
};

// Wait window without a screen: ShowModal blocks on a condition until Close.
std::unique_ptr<IWaitWindow> MakeConsoleWaitWindow();
