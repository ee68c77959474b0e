#pragma once
// The configuration window: the first window of the program and its main window. The user
// names the server or the Access file and the login; OK connects, finds the company database,
// reads its backup settings, lets the user confirm the folders and opens the main window.
// The window keeps the working state (Work()) in step with its controls.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <string>

#include "session/settings_file.h"
#include "ui/main_window.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class FolderChoiceDialog;
class CompanyChoiceDialog;

class CompanyCatalogue;

class ConfigurationWindow : public QWidget {
  Q_OBJECT
 public:
  // settingsFile: the settings file to use; empty for the one beside the program.
  explicit ConfigurationWindow(const std::string& settingsFile = std::string());
  ~ConfigurationWindow() override;

  QLabel* bannerImage;
  QLabel* serverStepLabel;
  QRadioButton* sqlServerRadio;
  QRadioButton* accessRadio;
  QCheckBox* useDefaultSettingsCheck;
  QLabel* instanceOrFileLabel;
  QLineEdit* instanceOrFileEdit;
  QPushButton* browseAccessFileButton;
  QLabel* userNameLabel;
  QLineEdit* userNameEdit;
  QLabel* passwordLabel;
  QLineEdit* passwordEdit;
  QPushButton* okButton;
  QCheckBox* localServerCheck;  // hidden: the server runs on this computer
  QLabel* footerImage;

  void initialiseFromSettings();
  void onDatabaseKindChanged();
  void onUseDefaultSettingsClicked();
  void onBrowseAccessFileClicked();
  // Returns true when the key was handled (Enter runs the OK flow).
  bool onPasswordKeyPress(int key);
  void onOkClicked();
  QString chooseFolder(const QString& caption);
  // Returns true when the flow has to stop here.
  bool setUpCompany(const std::string& server);
  void openChosenCompany();

  // What the flow created; kept for the rest of the run.
  CompanyCatalogue* companyCatalogue() const { return catalogue_.get(); }
  MainWindow* mainWindow() const { return mainWindow_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildControls();
  void applyTexts();
  void connectControls();
  // The part of the OK flow that can fail with a message; false when no main window follows.
  // Its steps follow.
  bool runOkFlow();
  // Opens the server with the connection string, then with the second built-in one (cs is
  // replaced by it); false when neither opens.
  bool connectToServer(std::string& cs);
  // True when the single company database can be used directly.
  bool probeCompanyDatabase();
  // The company catalogue and the choice dialogs; false when the flow ends here.
  bool setUpFromCatalogue(const std::string& cs);
  // The working connection and the main window; false when no main window follows.
  bool openMainWindow();
  // Steps of the company set-up. False when product users are connected (the process ends).
  bool noProductUsersConnected();
  void readBackupSettings();
  void readDatabaseVersion();
  void showCompanyChoice();
  void showFolderChoice();
  // A flow that ended after the folder dialog hid this window brings it back, so the user
  // can try again or close the program.
  void comeBackIfHidden();

  // Holds the controls; scrolls where the screen is smaller than the window's design.
  QWidget* content_ = nullptr;
  TSettingsFile settings_;
  std::unique_ptr<CompanyCatalogue> catalogue_;
  QPointer<MainWindow> mainWindow_;
  bool inFlow_ = false;
};

// The one configuration window, set while it exists.
extern ConfigurationWindow* theConfigurationWindow;
