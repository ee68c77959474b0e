#include "dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <cstdio>
#include <cstdlib>

DialogHookSet& DialogHooks() {
  static DialogHookSet hooks;
  return hooks;
}

void ShowMessage(QWidget* parent, const QString& text) {
  if (DialogHooks().message) return DialogHooks().message(text);
  QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), text, QMessageBox::Ok,
                  parent);
  box.exec();
}

void ShowErrorMessage(QWidget* parent, const QString& text) {
  if (DialogHooks().message) return DialogHooks().message(text);
  QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), text, QMessageBox::Ok,
                  parent);
  box.exec();
}

bool AskYesNoWarning(QWidget* parent, const QString& caption, const QString& text) {
  if (DialogHooks().yesNo) return DialogHooks().yesNo(caption, text);
  QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Yes | QMessageBox::No, parent);
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

QString ChooseFolder(QWidget* parent, const QString& title) {
  QString dir = DialogHooks().chooseDir ? DialogHooks().chooseDir(title)
                                        : QFileDialog::getExistingDirectory(
                                              parent, title, QString(), QFileDialog::ShowDirsOnly);
  if (dir.isEmpty() || !QDir(dir).exists()) return QString();
  dir = QDir::toNativeSeparators(dir);
  if (!dir.endsWith(QDir::separator())) dir += QDir::separator();
  return dir;
}

QString ChooseOpenFile(QWidget* parent, const QString& initialDir, const QString& filter) {
  if (DialogHooks().openFile) return DialogHooks().openFile(initialDir, filter);
  return QFileDialog::getOpenFileName(parent, QString(), initialDir, filter);
}

void EndProcess(int code) {
  if (DialogHooks().endProcess) return DialogHooks().endProcess(code);
  std::fflush(nullptr);
  std::_Exit(code);
}
