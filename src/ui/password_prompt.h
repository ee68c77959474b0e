#pragma once
// The password prompt shown before every restore. It checks nothing: it only hands what was
// typed to the engine object, which the restore job compares with the archive.

#include <QDialog>
#include <QString>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;

class PasswordPrompt : public QDialog {
  Q_OBJECT
 public:
  explicit PasswordPrompt(QWidget* owner = nullptr);
  ~PasswordPrompt() override;

  QLabel* requestLabel;
  QLineEdit* passwordEdit;
  QLabel* hintLabel;  // the grey hint over the empty line
  QPushButton* okButton;

  void applyTexts();
  // The hint state: the empty line shows the grey hint and the focus is on OK.
  void showHint();
  bool showsHint() const;
  void onPasswordLineEntered();
  // Returns true when the key was handled (Enter acts as OK).
  bool onPasswordKeyPress(int key);
  void onOkClicked();
  // A printable key pressed in the hint state goes into the line, as if the line had been
  // clicked first; true when it did.
  bool takeTypedKey(const QKeyEvent& key);

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Does nothing: OK is the prompt's only way out.
  void reject() override;
};

// The grey hint of the empty line; one text for the whole program, rebuilt by every prompt.
extern QString PromptHint;
// The instance that start-up creates hidden.
extern PasswordPrompt* startupPasswordPrompt;
