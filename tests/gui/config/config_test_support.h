#pragma once
// What the configuration tests share: a stand-in server with company databases made to
// measure, answers for the message boxes and the folder browser, and a script that acts on the
// modal dialogs as they come up.

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "company_server.h"
#include "standin.h"

class ConfigurationWindow;
class QApplication;

// Undoes what the program's start-up made: the theme, the startup password prompt, the window
// and the working state.
void EndStartedProgram(QApplication& app, std::unique_ptr<ConfigurationWindow>& window);

// Message boxes, the folder browser and the end of the process answered by the test.
struct DialogRecorder {
  DialogRecorder();
  ~DialogRecorder();
  QStringList messages;
  std::vector<QMessageBox::Icon> icons;  // one per message
  std::vector<int> endCodes;
  QString nextDir;             // the folder browser's answer; empty = cancelled
  bool busyAtMessage = false;  // a message came up under the busy cursor
  QStringList dirTitles;
  QStringList dirStarts;  // where the folder browser opened
};

// Acts on modal dialogs in the order they appear. Each step gets the new modal widget; its
// action runs from a fresh event so that it may open further modal dialogs itself.
class ModalScript : public QObject {
 public:
  ModalScript();
  void Add(std::function<void(QWidget*)> step) { steps_.push_back(std::move(step)); }
  QStringList seen;           // class names of the dialogs met
  bool busyAtDialog = false;  // a dialog came up under the busy cursor
  std::string Seen() const { return seen.join(",").toStdString(); }
  size_t Pending() const { return steps_.size(); }

 private:
  void Tick();
  QTimer timer_;
  QPointer<QWidget> last_;
  std::deque<std::function<void(QWidget*)>> steps_;
  int ticks_ = 0;
};

// Presses OK (or does what press does) and runs the event loop until the OK flow has ended: its
// connection attempt runs on a thread of its own. Fails the test when the flow never ends.
void RunOkFlow(ConfigurationWindow& f, const std::function<void()>& press = {});

// A fresh settings file path in dir.
std::string SettingsPath(const TTempDir& dir);

// Readable failures for texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// The text of the language store as the windows show it.
QString T(uint32_t id);
