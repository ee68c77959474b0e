#pragma once
// The few standard dialogs every window uses: message boxes and the folder browser. Tests can
// answer them through hooks instead of a person.

#include <QMessageBox>
#include <QString>
#include <functional>

class QWidget;

// A plain message box with an OK button.
void ShowMessage(QWidget* parent, const QString& text);
// The same with the error icon, for failures nothing else reports.
void ShowErrorMessage(QWidget* parent, const QString& text);
// Yes/No with the warning icon and No as the default; true only for Yes.
bool AskYesNoWarning(QWidget* parent, const QString& caption, const QString& text);
// The folder browser: an existing folder with a trailing path delimiter, or an empty text.
QString ChooseFolder(QWidget* parent, const QString& title);
// The file-open dialog: the chosen file, or an empty text when cancelled.
QString ChooseOpenFile(QWidget* parent, const QString& initialDir, const QString& filter);
// Ends the process at once with the given exit code, without any clean-up. Callers still
// return afterwards, so a test hook that does not exit leaves the flow stopped.
void EndProcess(int code);

struct DialogHookSet {
  // Each hook, when set, replaces the real dialog.
  std::function<void(const QString& text)> message;
  std::function<bool(const QString& caption, const QString& text)> yesNo;
  std::function<QString(const QString& title)> chooseDir;
  std::function<QString(const QString& initialDir, const QString& filter)> openFile;
  std::function<void(int code)> endProcess;
};
DialogHookSet& DialogHooks();
