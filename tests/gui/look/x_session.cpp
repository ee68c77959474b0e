#include "x_session.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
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

// Connects to a socket as X clients do and asks the kernel who listens on it; -1 when nobody.
pid_t Listener(const std::string& name, bool abstract, bool* nobody) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const size_t offset = abstract ? 1 : 0;
  std::memcpy(address.sun_path + offset, name.data(), name.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  pid_t pid = -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address),
              static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + name.size())) ==
      0) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0) pid = peer.pid;
  } else {
    *nobody = errno == ENOENT || errno == ECONNREFUSED;
  }
  close(fd);
  return pid;
}

// The process a client of the display reaches: libxcb tries the abstract socket first and
// falls back to the file only when nobody listens there. -1 when nobody answers.
pid_t ServerAnswering(const QString& display) {
  const std::string name = "/tmp/.X11-unix/X" + display.mid(1).toStdString();
  bool nobody = false;
  const pid_t pid = Listener(name, true, &nobody);
  if (pid >= 0 || !nobody) return pid;
  return Listener(name, false, &nobody);
}
}  // namespace

QString XSession::MissingPrograms() {
  QStringList missing;
  for (const char* program : {"Xvfb", "openbox", "xprop"})
    if (QStandardPaths::findExecutable(program).isEmpty()) missing << program;
  return missing.join(", ");
}

// Another X server can take the number Xvfb chose before it answers there (a server started at
// the same moment, or one whose socket hides the lock file): the start is tried once more.
XSession::XSession(const QSize& screen) {
  bool lostRace = false;
  if (!StartServer(screen, &lostRace) && lostRace) StartServer(screen, &lostRace);
  if (Ready()) StartWindowManager();
}

XSession::~XSession() {
  if (windowManager_) windowManager_->Stop(SIGTERM, kStopGrace);
  if (server_) server_->Stop(SIGTERM, kStopGrace);
}

// Xvfb picks a free display itself and writes its number to the descriptor -displayfd names
// once it accepts clients. It must not reset when its last client goes: a reset closes the
// clients it accepted meanwhile, and the checks below connect and leave.
bool XSession::StartServer(const QSize& screen, bool* lostRace) {
  failure_.clear();
  *lostRace = false;
  try {
    server_.emplace(
        std::vector<std::string>{
            "Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0",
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
    const std::string reason = server_->Stop(SIGTERM, kStopGrace).err;
    failure_ = "Xvfb did not start: " + QString::fromLocal8Bit(reason.c_str());
    server_.reset();
    *lostRace = reason.find("already active") != std::string::npos;
    return false;
  }
  display_ = ":" + QString::fromLatin1(number.c_str()).trimmed();
  const pid_t answering = ServerAnswering(display_);
  if (answering != server_->Pid()) {
    failure_ = QStringLiteral("Xvfb reported display %1, where %2 answers")
                   .arg(display_, answering < 0 ? QStringLiteral("nobody")
                                                : QStringLiteral("process %1").arg(answering));
    server_->Stop(SIGTERM, kStopGrace);
    server_.reset();
    *lostRace = true;
    return false;
  }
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
