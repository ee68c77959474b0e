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

#include "form2.h"
#include "settings_file.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TChooseFolderForm;
class TChoosePodmiot;

class TPodmiotManager;

class TForm1 : public QWidget {
  Q_OBJECT
 public:
  // settingsFile: the settings file to use; empty for the one beside the program.
  explicit TForm1(const std::string& settingsFile = std::string());
  ~TForm1() override;

  QLabel* Image1;  // top banner
  QLabel* Label6;
  QRadioButton* rbMSSQL;
  QRadioButton* rbAccess;
  QCheckBox* CheckBox2;
  QLabel* Label1;
  QLineEdit* Edit1;
  QPushButton* bAccessDBselect;
  QLabel* Label2;
  QLineEdit* Edit2;
  QLabel* Label3;
  QLineEdit* Edit3;
  QPushButton* BitBtn1;
  QCheckBox* CheckBox1;  // hidden: the server runs on this computer
  QLabel* imgStopka;     // footer

  void FormCreate();
  void rbAccessClick();
  void CheckBox2Click();
  void bAccessDBselectClick();
  // Returns true when the key was handled (Enter runs the OK flow).
  bool Edit3KeyPress(int key);
  void BitBtn1Click();
  QString ChooseDir(const QString& Caption);
  // Returns true when the flow has to stop here.
  bool CompanySetup(const std::string& server);
  void getBaseSettings();

  // What the flow created; kept for the rest of the run.
  TPodmiotManager* PodmiotManager() const { return podmioty_.get(); }
  TForm2* MainWindow() const { return form2_; }

 private:
  void BuildControls();
  void ApplyTexts();
  void ConnectControls();
  // The part of the OK flow that can fail with a message; false when no main window follows.
  bool RunOkFlow();
  void OpenCompanyChoice();
  void ShowChooseFolder();
  // A flow that ended after the folder dialog hid this window brings it back, so the user
  // can try again or close the program.
  void ComeBackIfHidden();

  TSettingsFile settings_;
  std::unique_ptr<TPodmiotManager> podmioty_;
  QPointer<TForm2> form2_;
  bool inFlow_ = false;
};

// The one configuration window, set while it exists.
extern TForm1* Form1;
