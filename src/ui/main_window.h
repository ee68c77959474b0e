#pragma once
// The main window: the archive list and the commands that make a backup and restore one.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "jobs/folder_lock.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;
class WaitWindow;
class QtJobUi;

class MainWindow : public QWidget {
  Q_OBJECT
 public:
  // configurationWindow: the configuration window; it is hidden now and closed when this window
  // closes.
  explicit MainWindow(QWidget* configurationWindow);
  ~MainWindow() override;

  // Upper panel
  QFrame* archiveListPanel;
  QLabel* inUseLabel;  // the company and database in use
  QLabel* archiveStepLabel;
  QPushButton* makeBackupButton;
  QLabel* fromListLabel;
  QTableWidget* archiveGrid;
  QPushButton* restoreChosenButton;
  // Middle panel
  QFrame* fromFilePanel;
  QLabel* fromFileLabel;
  QPushButton* restoreFromFileButton;
  // Lower panel with the settings panel
  QFrame* settingsBar;
  QPushButton* changeSettingsButton;
  // What the last backup or restore that ended well made or restored, on one line.
  QLabel* lastJobLabel;
  QFrame* settingsPanel;
  QLabel* settingsPanelCaption;
  QLabel* archiveFolderLabel;
  QLineEdit* archiveFolderEdit;
  QPushButton* browseArchiveFolderButton;
  QLabel* workingFolderLabel;
  QLineEdit* workingFolderEdit;
  QPushButton* browseWorkingFolderButton;
  // The server-is-local flag, copied from the configuration window.
  QCheckBox* localServerCheck;
  QTimer* startupTimer;
  // Covers the first scan of the archive folder.
  WaitWindow* startupWait;

  // Rebuilds the archive list from the archive folder.
  void refreshArchiveList();

  void onFirstShow();
  void onStartupTimer();
  void onMakeBackupClicked();
  // gridRow counts the header row as 0, as the grid's own rows do.
  void onArchiveDoubleClicked(int gridRow, int column);
  void onRestoreChosenClicked();
  void onRestoreFromFileClicked();
  void onChangeSettingsClicked();
  void onBrowseArchiveFolderClicked();
  void onBrowseWorkingFolderClicked();

  // Shows the password prompt; tests replace it. Default: a fresh PasswordPrompt owned by this
  // window.
  std::function<void(QWidget* owner)> showPasswordPrompt;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void applyTexts();
  // The three bands follow the content's size; the archive list takes what the others leave.
  void layOutBands();
  // The smallest content that shows every control; below it the content scrolls.
  void fitContentToControls();
  // "Company: ...    Database: ..." for the line above the list.
  static QString InUseText();
  // The lines of the confirmation that name what the restore of the archive at path overwrites,
  // led by a warning line when the archive is of another database than the one in use; empty
  // when the archive cannot be read (the restore then stops before touching anything).
  static QString overwrittenByRestore(const QString& path);
  // The SQL Server database the session opened; empty in Access mode (one file, no companies).
  static QString DatabaseInUse();
  // Confirms, asks for the password, restores one archive and tells the user how it ended.
  void restoreArchive(const QString& question, const QString& path, bool fromList);
  void fillJobContext();
  // Takes the locks of the folders a job writes (see folder_lock.h). A folder another backup or
  // restore is using is reported at once, never waited on: false then.
  bool claimJobFolders(TJobFolderLocks& locks, const std::vector<std::string>& folders);
  // A lost server connection is opened again before a job; false, after telling the user, when
  // the server cannot be reached now.
  bool reachServer();
  // Says on the line beside the settings button what a job made or restored: lead, a blank,
  // then what before the archive's name, size and date.
  void showJobLine(uint32_t lead, const QString& what, const std::string& archivePath);
  // A job ended by the user's stop: what it left as it was (message), and its files, which
  // were removed but those in left ("path: reason").
  void reportStopped(uint32_t message, const std::vector<std::string>& left);

  QWidget* content_ = nullptr;
  QPointer<QWidget> configurationWindow_;
  std::unique_ptr<QtJobUi> jobUi_;
  bool startupShown_ = false;
};
