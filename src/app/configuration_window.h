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

#include "common/thread.h"
#include "session/settings_file.h"
#include "setup/configuration_flow.h"
#include "ui/main_window.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
// The window of the configuration flow (setup/configuration_flow.h): it gathers the inputs,
// answers the flow's prompts with its dialogs and opens the main window when the flow succeeds.
class ConfigurationWindow : public QWidget, private TConfigurationPrompts {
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
  QLabel* connectingLabel;      // "Connecting to SERVER..." while the window connects
  QLabel* footerImage;

  void initialiseFromSettings();
  void onDatabaseKindChanged();
  void onUseDefaultSettingsClicked();
  void onBrowseAccessFileClicked();
  // Returns true when the key was handled (Enter runs the OK flow).
  bool onPasswordKeyPress(int key);
  // Starts the OK flow: the connection attempt runs on a thread of its own while the window
  // stays live; the rest of the flow follows on this thread once it has ended.
  void onOkClicked();
  QString chooseFolder(const QString& caption);
  // True from OK until the flow has ended, with or without a main window.
  bool inFlow() const { return inFlow_; }
  // True from OK until the connection attempt has ended.
  bool connecting() const { return connector_ != nullptr; }

  // What the flow created; kept for the rest of the run.
  CompanyCatalogue* companyCatalogue() const { return flow_.Catalogue(); }
  MainWindow* mainWindow() const { return mainWindow_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildControls();
  void applyTexts();
  void connectControls();
  // The connecting state: the line under the fields shown, OK and the inputs disabled.
  void showConnecting(const std::string& server);
  // Begins an attempt and runs its connection on a thread of its own; false when it could not
  // begin (the message said why).
  bool startAttempt();
  void endConnecting();
  void onConnected(const std::string& server, TServerConnection connected);
  // A flow that ended after the folder dialog hid this window brings it back, so the user
  // can try again or close the program.
  void comeBackIfHidden();

  // The flow's prompts, answered with this window's dialogs.
  void ShowFailure(const std::string& text, const std::string& cause) override;
  void ShowWarning(const std::string& text) override;
  void ChooseFolders() override;
  void ChooseCompany(const std::vector<CompanyLine>& lines) override;
  void EndProcess(int code) override;
  void WaitingForServer(bool waiting) override;
  bool AskToTrustServer(const std::string& question) override;

  // Holds the controls; scrolls where the screen is smaller than the window's design.
  QWidget* content_ = nullptr;
  TSettingsFile settings_;
  TConfigurationFlow flow_;
  QPointer<MainWindow> mainWindow_;
  bool inFlow_ = false;
  QPointer<QWidget> focusBeforeConnecting_;
  // The connection attempt; joined before the window goes.
  std::unique_ptr<TWorkerThread> connector_;
};

// The one configuration window, set while it exists.
extern ConfigurationWindow* theConfigurationWindow;
