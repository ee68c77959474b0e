#pragma once
// Scratch folders, hand-made archive headers and the main window set up for one test.

#include <QMessageBox>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "main_window.h"

// A header as the archive list reads it, written byte by byte; the payload is a few bytes.
struct HeaderSpec {
  char kind = 'F';
  uint8_t version = 3;
  std::string dbName = "vindle";
  std::string company = "ACME";
  double date = 45000.5;                   // days since 1899-12-30
  uint16_t baseVersion[4] = {7, 2, 1, 3};  // word 0 first: "3.1.2.7"
};
void WriteHeaderFile(const std::string& path, const HeaderSpec& spec);
void WriteTextFile(const std::string& path, const std::string& text);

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
  QTemporaryDir dir_;
};
