#pragma once
// Scratch folders, hand-made archive headers, and the main window set up for one test, alone
// or against a stand-in server.

#include <QMessageBox>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "standin.h"
#include "temp_folder.h"
#include "test_files.h"
#include "ui/main_window.h"

// Switches the windows to the language with this LCID as the program's start-up does: the
// language store's current language and Qt's own texts (the settings file is not touched).
void SwitchLanguage(uint32_t lcid);

// A header as the archive list reads it, written byte by byte; the payload is a few bytes.
struct HeaderSpec {
  char kind = 'F';
  uint8_t version = 3;
  std::string dbName = "vindle";
  std::string company = "ACME";
  double date = 45000.5;  // days since 1899-12-30
  std::string baseVersion = "3.1.2.7";
};
void WriteHeaderFile(const std::string& path, const HeaderSpec& spec);

// Resets the working state and the dialog hooks; records message boxes and confirmations.
class MainWindowFixture {
 public:
  MainWindowFixture();
  ~MainWindowFixture();

  // With a trailing '/'.
  std::string archives;
  std::string work;
  std::string Path(const std::string& name) const;

  std::vector<QString> messages;
  std::vector<QMessageBox::Icon> icons;  // one per message
  std::vector<QString> questions;
  bool answerYes = true;
  // The password prompt is answered by typing this (nothing when empty) and pressing OK.
  QString promptTyping;
  int prompts = 0;

  // Creates the main window over a stand-in configuration window and shows it.
  MainWindow& ShowMainWindow();
  MainWindow* mainWindow = nullptr;
  std::unique_ptr<QWidget> configurationWindow;

 private:
  TTempDir dir_{"krt-gui"};
};

// The main window over a stand-in server with the demo companies, whose folders are the
// fixture's; the program logs in over the test deployment's built-in strings as krt.
class ServerWindowFixture : public MainWindowFixture {
 protected:
  // extraArgs go to the stand-in, for instance more logins.
  void StartServer(const std::vector<std::string>& extraArgs = {});
  void StopServer();
  // The stand-in's failure injection, read again before every statement.
  void SetServerFaults(const std::string& json);

  TTempDir data_{"krt-gui-server"};
  std::unique_ptr<TStandin> standin_;
};
