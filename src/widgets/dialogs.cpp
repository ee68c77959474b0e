/*
 * Wraps Qt's message boxes and file pickers in free functions. Each one first checks its hook in
 * the single DialogHookSet and, when that hook is set, returns the hook's answer without showing
 * anything. The Make functions build a picker and fit it to the screen, and Chosen runs it and
 * deletes it. EndProcess flushes the C streams and exits without destructors or atexit handlers.
 */
#include "widgets/dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "widgets/screen_fit.h"

#include "i18n/lang_store.h"
#include "i18n/text_ids.h"

// One function-local instance, so hooks set by a test apply to every later call in the process.
DialogHookSet& DialogHooks() {
  static DialogHookSet hooks;
  return hooks;
}

namespace {

void ShowMessageBox(QWidget* parent, const QString& text, QMessageBox::Icon icon) {
  if (DialogHooks().message) return DialogHooks().message(text, icon);
  // Every box takes the application name as its caption, whichever window calls.
  QMessageBox box(icon, QCoreApplication::applicationName(), text, QMessageBox::Ok, parent);
  box.exec();
}

}  // namespace

void ShowErrorMessage(QWidget* parent, const QString& text) {
  ShowMessageBox(parent, text, QMessageBox::Critical);
}

void ShowWarning(QWidget* parent, const QString& text) {
  ShowMessageBox(parent, text, QMessageBox::Warning);
}

void ShowInformation(QWidget* parent, const QString& text) {
  ShowMessageBox(parent, text, QMessageBox::Information);
}

void ShowFailure(QWidget* parent, const QString& text, const QString& cause) {
  if (cause.isEmpty()) return ShowErrorMessage(parent, text);
  ShowErrorMessage(
      parent,
      text + "\n\n" + QString::fromStdString(LangStore().Text(TextId::FailureCause)) + " " + cause);
}

bool AskYesNoWarning(QWidget* parent, const QString& caption, const QString& text) {
  if (DialogHooks().yesNo) return DialogHooks().yesNo(caption, text);
  QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Yes | QMessageBox::No, parent);
  // With No as the default, pressing Enter answers No.
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

namespace {

QFileDialog* FittedPicker(QFileDialog* dialog) {
  FitToScreen(dialog, dialog->sizeHint(), true);
  return dialog;
}

// The picker's choice, or an empty text when cancelled.
QString Chosen(QFileDialog* dialog) {
  // Owned here so the dialog is deleted on both returns, and value(0) gives an empty text when
  // nothing was selected.
  std::unique_ptr<QFileDialog> owned(dialog);
  if (owned->exec() != QDialog::Accepted) return QString();
  return owned->selectedFiles().value(0);
}

}  // namespace

QFileDialog* MakeFolderDialog(QWidget* parent, const QString& title, const QString& startFolder) {
  auto* dialog = new QFileDialog(parent, title, startFolder);
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly);
  return FittedPicker(dialog);
}

QFileDialog* MakeOpenFileDialog(QWidget* parent, const QString& initialDir, const QString& filter) {
  auto* dialog = new QFileDialog(parent, QString(), initialDir, filter);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  return FittedPicker(dialog);
}

QString ChooseFolder(QWidget* parent, const QString& title, const QString& startFolder) {
  // A folder that no longer exists would open the browser nowhere useful.
  const QString start =
      QDir(startFolder).exists() && !startFolder.isEmpty() ? startFolder : QString();
  QString dir = DialogHooks().chooseDir ? DialogHooks().chooseDir(title, start)
                                        : Chosen(MakeFolderDialog(parent, title, start));
  // A hook's answer gets the same existence check as the dialog's. Example: "/home/u/data" becomes
  // "/home/u/data/" where the separator is "/".
  if (dir.isEmpty() || !QDir(dir).exists()) return QString();
  dir = QDir::toNativeSeparators(dir);
  if (!dir.endsWith(QDir::separator())) dir += QDir::separator();
  return dir;
}

QString ChooseOpenFile(QWidget* parent, const QString& initialDir, const QString& filter) {
  if (DialogHooks().openFile) return DialogHooks().openFile(initialDir, filter);
  return Chosen(MakeOpenFileDialog(parent, initialDir, filter));
}

void EndProcess(int code) {
  if (DialogHooks().endProcess) return DialogHooks().endProcess(code);
  // _Exit skips destructors and atexit handlers, so without this flush any buffered stdio output
  // would be lost.
  std::fflush(nullptr);
  std::_Exit(code);
}
