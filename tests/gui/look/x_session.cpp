#include "x_session.h"

#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>

namespace {
constexpr int kStartMs = 20000;
}

QString XSession::MissingPrograms() {
  QStringList missing;
  for (const char* program : {"Xvfb", "openbox", "xprop"})
    if (QStandardPaths::findExecutable(program).isEmpty()) missing << program;
  return missing.join(", ");
}

XSession::XSession(const QSize& screen) {
  if (!home_.isValid()) {
    failure_ = "no temporary folder for the window manager";
    return;
  }
  if (StartServer(screen)) StartWindowManager();
}

XSession::~XSession() {
  Stop(windowManager_);
  Stop(server_);
}

void XSession::Stop(QProcess& process) {
  if (process.state() == QProcess::NotRunning) return;
  process.terminate();
  if (!process.waitForFinished(5000)) {
    process.kill();
    process.waitForFinished();
  }
}

// Xvfb picks a free display itself and writes its number to the descriptor -displayfd names
// once it accepts clients.
bool XSession::StartServer(const QSize& screen) {
  server_.setProcessChannelMode(QProcess::SeparateChannels);
  server_.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0",
                         QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height())});
  const QDeadlineTimer deadline(kStartMs);
  QByteArray number;
  while (!number.contains('\n') && !deadline.hasExpired()) {
    if (!server_.waitForReadyRead(100) && server_.state() == QProcess::NotRunning) break;
    number += server_.readAllStandardOutput();
  }
  if (!number.contains('\n')) {
    failure_ = "Xvfb did not start: " + QString::fromLocal8Bit(server_.readAllStandardError());
    return false;
  }
  display_ = ":" + QString::fromLatin1(number.trimmed());
  return true;
}

bool XSession::WindowManagerRunning() const {
  QProcess xprop;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", display_);
  xprop.setProcessEnvironment(env);
  xprop.start("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
  xprop.waitForFinished(5000);
  return xprop.readAllStandardOutput().contains("window id");
}

// openbox announces itself on the root window once it manages the screen.
bool XSession::StartWindowManager() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", display_);
  env.insert("HOME", home_.path());
  env.insert("XDG_CONFIG_HOME", home_.path() + "/config");
  env.insert("XDG_CACHE_HOME", home_.path() + "/cache");
  windowManager_.setProcessEnvironment(env);
  windowManager_.setProcessChannelMode(QProcess::MergedChannels);
  windowManager_.start("openbox", {});
  const QDeadlineTimer deadline(kStartMs);
  while (!WindowManagerRunning()) {
    if (windowManager_.state() == QProcess::NotRunning || deadline.hasExpired()) {
      failure_ = "openbox did not start on " + display_ + ": " +
                 QString::fromLocal8Bit(windowManager_.readAll());
      return false;
    }
    QThread::msleep(50);
  }
  return true;
}
