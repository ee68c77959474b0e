#pragma once
// The password prompt shown before every restore. It checks nothing: it only hands what was
// typed to the engine object, which the restore job compares with the archive.

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

class Tpwdbox : public QDialog {
  Q_OBJECT
 public:
  explicit Tpwdbox(QWidget* owner = nullptr);
  ~Tpwdbox() override;

  QLabel* Label1;
  QLineEdit* Edit1;
  QPushButton* BitBtn1;

  void FormCreate();
  void FormActivate();
  void Edit1Enter();
  // Returns true when the key was handled (Enter acts as OK).
  bool Edit1KeyPress(int key);
  void BitBtn1Click();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void reject() override;
};

// The grey hint of the empty line; one text for the whole program, rebuilt by every prompt.
extern QString PromptHint;
// The instance that start-up creates hidden.
extern Tpwdbox* pwdbox;
