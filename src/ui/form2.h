#pragma once
// The main window: the archive list and the commands that make a backup and restore one.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;
class Tbackupwait;
class TQtJobUi;

class TForm2 : public QWidget {
  Q_OBJECT
 public:
  // form1: the configuration window; it is hidden now and closed when this window closes.
  explicit TForm2(QWidget* form1);
  ~TForm2() override;

  // Upper panel
  QFrame* AdvPanel2;
  QLabel* Label7;
  QPushButton* BitBtn5;
  QLabel* Label6;
  QTableWidget* AdvStringGrid1;
  QPushButton* BitBtn3;
  // Middle panel
  QFrame* AdvPanel3;
  QLabel* Label8;
  QPushButton* BitBtn2;
  // Lower panel with the settings panel
  QFrame* AdvPanel4;
  QPushButton* BitBtn7;
  QFrame* AdvPanel1;
  QLabel* AdvPanel1Caption;
  QLabel* Label3;
  QLineEdit* Edit1;
  QPushButton* BitBtn4;
  QLabel* Label5;
  QLineEdit* Edit4;
  QPushButton* BitBtn6;
  // The server-is-local flag, copied from the configuration window.
  QCheckBox* CheckBox1;
  QTimer* Timer1;
  // Covers the first scan of the archive folder.
  Tbackupwait* StartupWait;

  // Rebuilds the archive list from the archive folder.
  void RefreshSG();

  void FormShow();
  void Timer1Timer();
  void BitBtn5Click();
  void AdvStringGrid1DblClickCell(int ARow, int ACol);
  void BitBtn3Click();
  void BitBtn2Click();
  void BitBtn7Click();
  void BitBtn4Click();
  void BitBtn6Click();

  // The file-open dialog; tests replace it. Returns the chosen file or an empty text.
  std::function<QString(QWidget* parent, const QString& initialDir)> OpenDialog1;
  // Shows the password prompt; tests replace it. Default: a fresh Tpwdbox owned by this window.
  std::function<void(QWidget* owner)> ShowPasswordPrompt;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ApplyTexts();
  // Confirms, asks for the password and restores one archive.
  void RestoreArchive(const QString& question, const QString& path, bool local, bool fromList);
  void FillJobContext();

  QPointer<QWidget> form1_;
  std::unique_ptr<TQtJobUi> jobUi_;
  bool startupShown_ = false;
};
