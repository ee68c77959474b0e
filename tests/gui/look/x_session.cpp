#include "x_session.h"

#include <signal.h>

#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>
#include <chrono>
#include <stdexcept>

namespace {
constexpr int kStartMs = 20000;
constexpr std::chrono::seconds kStopGrace{5};

// A server of the session: it runs until the session stops it.
TProcessOptions ServerOptions(std::vector<std::string> env = {}) {
  TProcessOptions options;
  options.env = std::move(env);
  options.limit = std::chrono::hours(24);
  return options;
}
}  // namespace

QString XSession::MissingPrograms() {
  QStringList missing;
  for (const char* program : {"Xvfb", "openbox", "xprop"})
    if (QStandardPaths::findExecutable(program).isEmpty()) missing << program;
  return missing.join(", ");
}

XSession::XSession(const QSize& screen) {
  if (StartServer(screen)) StartWindowManager();
}

XSession::~XSession() {
  if (windowManager_) windowManager_->Stop(SIGTERM, kStopGrace);
  if (server_) server_->Stop(SIGTERM, kStopGrace);
}

// Xvfb picks a free display itself and writes its number to the descriptor -displayfd names
// once it accepts clients.
bool XSession::StartServer(const QSize& screen) {
  try {
    server_.emplace(
        std::vector<std::string>{
            "Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0",
            QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()).toStdString()},
        ServerOptions());
  } catch (const std::runtime_error& e) {
    failure_ = QString::fromStdString(e.what());
    return false;
  }
  const QDeadlineTimer deadline(kStartMs);
  std::string number = server_->OutputSoFar();
  while (number.find('\n') == std::string::npos && server_->Running() && !deadline.hasExpired()) {
    QThread::msleep(100);
    number = server_->OutputSoFar();
  }
  number = server_->OutputSoFar();
  if (number.find('\n') == std::string::npos) {
    failure_ = "Xvfb did not start: " +
               QString::fromLocal8Bit(server_->Stop(SIGTERM, kStopGrace).err.c_str());
    server_.reset();
    return false;
  }
  display_ = ":" + QString::fromLatin1(number.c_str()).trimmed();
  return true;
}

bool XSession::WindowManagerRunning() const {
  TProcessOptions options;
  options.env = {"DISPLAY=" + display_.toStdString()};
  options.limit = std::chrono::seconds(5);
  return RunProcess({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, options)
             .out.find("window id") != std::string::npos;
}

// openbox announces itself on the root window once it manages the screen.
bool XSession::StartWindowManager() {
  const std::string home = home_.Path();
  try {
    windowManager_.emplace(std::vector<std::string>{"openbox"},
                           ServerOptions({"DISPLAY=" + display_.toStdString(), "HOME=" + home,
                                          "XDG_CONFIG_HOME=" + home + "/config",
                                          "XDG_CACHE_HOME=" + home + "/cache"}));
  } catch (const std::runtime_error& e) {
    failure_ = QString::fromStdString(e.what());
    return false;
  }
  const QDeadlineTimer deadline(kStartMs);
  while (!WindowManagerRunning()) {
    if (!windowManager_->Running() || deadline.hasExpired()) {
      const TProcessResult ended = windowManager_->Stop(SIGTERM, kStopGrace);
      windowManager_.reset();
      failure_ = "openbox did not start on " + display_ + ": " +
                 QString::fromLocal8Bit((ended.out + ended.err).c_str());
      return false;
    }
    QThread::msleep(50);
  }
  return true;
}
