#pragma once
// A virtual X server with a window manager on it, as an office desktop has: the windows get real
// frames and title bars. Started by the tests themselves and stopped when the session goes.

#include <QSize>
#include <QString>
#include <optional>

#include "process_run.h"
#include "temp_folder.h"

class XSession {
 public:
  // The programs a session needs that are not on this computer, by name; empty when all are.
  static QString MissingPrograms();

  // Starts Xvfb with one screen of the given size and openbox on it; Ready() says whether both
  // came up, Failure() why not.
  explicit XSession(const QSize& screen);
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  bool Ready() const { return failure_.isEmpty(); }
  const QString& Failure() const { return failure_; }
  QString Display() const { return display_; }

 private:
  // lostRace: the display it reported answers for another server, or for none.
  bool StartServer(const QSize& screen, bool* lostRace);
  bool StartWindowManager();
  bool WindowManagerRunning() const;

  // openbox's configuration and cache folders, away from the user's.
  TTempDir home_{"krt-openbox"};
  std::optional<TProcess> server_;
  std::optional<TProcess> windowManager_;
  QString display_;
  QString failure_;
};
