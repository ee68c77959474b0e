#pragma once
// The few standard dialogs every window uses: message boxes and the folder browser. Tests can
// answer them through hooks instead of a person.

#include <QMessageBox>
#include <QString>
#include <functional>

class QWidget;

// A plain message box with an OK button.
void ShowMessage(QWidget* parent, const QString& text);
// Yes/No with the warning icon and No as the default; true only for Yes.
bool AskYesNoWarning(QWidget* parent, const QString& caption, const QString& text);
// The folder browser: an existing folder with a trailing path delimiter, or an empty text.
QString ChooseDir(QWidget* parent, const QString& title);

struct TDialogHooks {
  // Each hook, when set, replaces the real dialog.
  std::function<void(const QString& text)> message;
  std::function<bool(const QString& caption, const QString& text)> yesNo;
  std::function<QString(const QString& title)> chooseDir;
};
TDialogHooks& DialogHooks();
