#pragma once
// The few standard dialogs every window uses: message boxes and the folder browser. Tests can
// answer them through hooks instead of a person.

#include <QMessageBox>
#include <QString>
#include <functional>

class QFileDialog;
class QWidget;

// Message boxes with an OK button: a failure gets the error icon, something the user should
// know but that stopped nothing the warning icon, a success the information icon.
void ShowErrorMessage(QWidget* parent, const QString& text);
void ShowWarning(QWidget* parent, const QString& text);
void ShowInformation(QWidget* parent, const QString& text);
// A failure and its cause (the system's, the driver's or the server's reason) as every window
// reports one: the text, then a paragraph "Cause: ..." in the user's language when a cause is
// known.
void ShowFailure(QWidget* parent, const QString& text, const QString& cause);
// Yes/No with the warning icon and No as the default; true only for Yes.
bool AskYesNoWarning(QWidget* parent, const QString& caption, const QString& text);
// The folder browser, opened at startFolder where that exists: an existing folder with a
// trailing path delimiter, or an empty text.
QString ChooseFolder(QWidget* parent, const QString& title, const QString& startFolder);
// The file-open dialog: the chosen file, or an empty text when cancelled.
QString ChooseOpenFile(QWidget* parent, const QString& initialDir, const QString& filter);
// The two pickers as ChooseFolder and ChooseOpenFile show them, not yet shown: sized to fit the
// screen's free area as the program's own windows are (Qt's own size at scale 2 is taller than a
// laptop screen). The caller owns them.
QFileDialog* MakeFolderDialog(QWidget* parent, const QString& title, const QString& startFolder);
QFileDialog* MakeOpenFileDialog(QWidget* parent, const QString& initialDir, const QString& filter);
// Ends the process at once with the given exit code, without any clean-up. Callers still
// return afterwards, so a test hook that does not exit leaves the flow stopped.
void EndProcess(int code);

struct DialogHookSet {
  // Each hook, when set, replaces the real dialog.
  std::function<void(const QString& text, QMessageBox::Icon icon)> message;
  std::function<bool(const QString& caption, const QString& text)> yesNo;
  std::function<QString(const QString& title, const QString& startFolder)> chooseDir;
  std::function<QString(const QString& initialDir, const QString& filter)> openFile;
  std::function<void(int code)> endProcess;
};
DialogHookSet& DialogHooks();
