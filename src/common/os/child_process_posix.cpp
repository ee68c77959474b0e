/*
 * Starts the program with posix_spawnp, with its standard input on /dev/null and its standard
 * output and error on two pipes. It then polls both pipes until each reaches its end, handing the
 * output to the sink and keeping the tail of the error text, and finally reaps the program with
 * waitpid. TFd owns the pipe ends and TSpawnSetup the spawn attributes, so every early return
 * closes and releases them. When the sink refuses output, the program gets SIGTERM while its
 * remaining output is still read and dropped.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "common/os/child_process.h"
#include "common/os/file_operations.h"

extern char** environ;

namespace os {

namespace {

constexpr size_t kErrorsKept = 64 * 1024;

class TFd {
 public:
  TFd() = default;
  ~TFd() { Close(); }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int& Ref() { return fd_; }
  int Get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

bool MakePipe(TFd& readEnd, TFd& writeEnd) {
  int fds[2];
  // O_CLOEXEC keeps these ends out of the program; the dup2 actions give it its own copies on 1
  // and 2, which do not carry the flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  readEnd.Ref() = fds[0];
  writeEnd.Ref() = fds[1];
  return true;
}

// posix_spawn's attributes and file actions, released however the start goes.
struct TSpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  TSpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~TSpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  TSpawnSetup(const TSpawnSetup&) = delete;
  TSpawnSetup& operator=(const TSpawnSetup&) = delete;
};

}  // namespace

TChildOutcome RunChild(const std::vector<std::string>& args, const TOutputSink& output) {
  TChildOutcome outcome;
  if (args.empty()) {
    outcome.error = "no program";
    return outcome;
  }
  TFd outRead, outWrite, errRead, errWrite;
  if (!MakePipe(outRead, outWrite) || !MakePipe(errRead, errWrite)) {
    outcome.error = file_system::LastErrorText();
    return outcome;
  }
  TSpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, outWrite.Get(), 1);
  posix_spawn_file_actions_adddup2(&setup.actions, errWrite.Get(), 2);
  // The program starts with no signal blocked and the usual dispositions, whatever this
  // process set for its own stop handling.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // The disposition of SIGKILL and SIGSTOP cannot be set, so they are left out of the set that is
  // reset to default.
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  posix_spawnattr_setsigdefault(&setup.attributes, &all);
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp searches the PATH when args[0] has no slash, and it returns an error number
  // instead of setting errno; hence errno = spawned below.
  const int spawned =
      posix_spawnp(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), environ);
  // The parent's write ends must close whether or not the start worked: while they stay open, the
  // reads below never see the end after the program exits.
  outWrite.Close();
  errWrite.Close();
  if (spawned != 0) {
    errno = spawned;
    outcome.error = "cannot start " + args[0] + ": " + file_system::LastErrorText();
    return outcome;
  }
  outcome.started = true;

  bool ended = false;
  char buffer[64 * 1024];
  // A pipe leaves the loop once it is closed; poll ignores the closed one's -1 descriptor, so the
  // loop runs until both pipes have ended.
  while (outRead.Get() >= 0 || errRead.Get() >= 0) {
    pollfd fds[2] = {{outRead.Get(), POLLIN, 0}, {errRead.Get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (outRead.Get() >= 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      const ssize_t n = ::read(outRead.Get(), buffer, sizeof buffer);
      // After ended is set, output is still read but dropped, so the program never blocks on a
      // full pipe before SIGTERM takes hold.
      if (n > 0 && !ended && !output(buffer, static_cast<size_t>(n))) {
        ended = true;
        ::kill(pid, SIGTERM);
      }
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) outRead.Close();
    }
    if (errRead.Get() >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      const ssize_t n = ::read(errRead.Get(), buffer, sizeof buffer);
      if (n > 0) {
        outcome.errors.append(buffer, static_cast<size_t>(n));
        // Only the last kErrorsKept bytes are kept: when 70 KiB were written, the first 6 KiB are
        // dropped.
        if (outcome.errors.size() > kErrorsKept)
          outcome.errors.erase(0, outcome.errors.size() - kErrorsKept);
      }
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) errRead.Close();
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A normal exit gives its code; a signal leaves exitCode at -1 and puts the signal number in
  // error.
  if (WIFEXITED(status)) {
    outcome.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    outcome.error = args[0] + " was ended by signal " + std::to_string(WTERMSIG(status));
  }
  // An end caused by the sink overrides how the program stopped, whether it exited or was ended by
  // the signal.
  if (ended) {
    outcome.exitCode = -1;
    outcome.error = args[0] + " was ended: its output could not be taken";
  }
  return outcome;
}

}  // namespace os
