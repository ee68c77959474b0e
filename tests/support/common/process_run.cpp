/*
 * Runs a program as a child process through posix_spawnp, with its input from /dev/null, its
 * standard output in a memory-backed file and its standard error in another one or on a
 * pseudo-terminal. The constructor starts it, Running reaps it without blocking, and Wait reads
 * the terminal, polls until exit or the deadline (killing on timeout), decodes the status and
 * collects the output. Stop signals and then waits with a fresh deadline.
 */
#include "process_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <thread>
#include <utility>

extern char** environ;

namespace {

// This process's environment with the given entries set or removed.
std::vector<std::string> Environment(const std::vector<std::string>& changes) {
  // Keyed by name, so a change replaces the inherited entry: changes {"LANG=C", "HOME"} set LANG
  // to C and drop HOME.
  std::map<std::string, std::string> entries;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    entries.emplace(entry.substr(0, entry.find('=')), entry);
  }
  for (const std::string& change : changes) {
    const size_t equals = change.find('=');
    if (equals == std::string::npos)
      entries.erase(change);
    else
      entries[change.substr(0, equals)] = change;
  }
  std::vector<std::string> out;
  for (auto& [name, entry] : entries) out.push_back(std::move(entry));
  return out;
}

std::string ReadAllFrom(int fd) {
  std::string bytes;
  if (fd < 0) return bytes;
  char buffer[65536];
  off_t at = 0;
  for (;;) {
    // pread from offset 0 reads everything the child wrote, whatever the shared file offset, which
    // the child's writes moved to the end, now is.
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
    at += n;
  }
  return bytes;
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Spawn actions released however the start ends.
struct TSpawnActions {
  posix_spawn_file_actions_t actions;
  TSpawnActions() { posix_spawn_file_actions_init(&actions); }
  ~TSpawnActions() { posix_spawn_file_actions_destroy(&actions); }
  TSpawnActions(const TSpawnActions&) = delete;
  TSpawnActions& operator=(const TSpawnActions&) = delete;
};

}  // namespace

TProcess::TProcess(std::vector<std::string> argv, TProcessOptions options)
    : deadline_(std::chrono::steady_clock::now() + options.limit) {
  if (argv.empty()) throw std::runtime_error("no program to run");
  // MFD_CLOEXEC keeps these descriptors out of the child; the dup2 actions give it fds 1 and 2
  // without that flag.
  outFd_ = ::memfd_create("out", MFD_CLOEXEC);
  errFd_ = ::memfd_create("err", MFD_CLOEXEC);
  int terminal = -1;
  if (options.errorsOnTerminal &&
      ::openpty(&terminalFd_, &terminal, nullptr, nullptr, nullptr) != 0)
    terminalFd_ = terminal = -1;
  // A failure closes all three before throwing, so no descriptor is left open.
  if (outFd_ < 0 || errFd_ < 0 || (options.errorsOnTerminal && terminal < 0)) {
    CloseFd(outFd_);
    CloseFd(errFd_);
    CloseFd(terminalFd_);
    throw std::runtime_error("cannot prepare the output of " + argv[0]);
  }
  ::fcntl(terminalFd_, F_SETFD, FD_CLOEXEC);

  std::vector<std::string> env = Environment(options.env);
  std::vector<char*> args, envp;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  TSpawnActions spawn;
  posix_spawn_file_actions_addopen(&spawn.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&spawn.actions, outFd_, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&spawn.actions, terminal >= 0 ? terminal : errFd_,
                                   STDERR_FILENO);
  const int rc = ::posix_spawnp(&pid_, args[0], &spawn.actions, nullptr, args.data(), envp.data());
  // The parent drops its copy of the child's terminal side, so that once the child exits, reads on
  // the other side fail and Wait's terminal loop ends.
  if (terminal >= 0) ::close(terminal);
  if (rc != 0) {
    pid_ = -1;
    CloseFd(outFd_);
    CloseFd(errFd_);
    CloseFd(terminalFd_);
    throw std::runtime_error("cannot start " + argv[0]);
  }
}

TProcess::TProcess(TProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      status_(other.status_),
      ended_(other.ended_),
      outFd_(std::exchange(other.outFd_, -1)),
      errFd_(std::exchange(other.errFd_, -1)),
      terminalFd_(std::exchange(other.terminalFd_, -1)),
      deadline_(other.deadline_) {}

TProcess::~TProcess() {
  // A child that was never reaped is killed and reaped here, so it is not left as a zombie.
  if (pid_ > 0 && !ended_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  CloseFd(outFd_);
  CloseFd(errFd_);
  CloseFd(terminalFd_);
}

TProcessResult TProcess::Wait() {
  TProcessResult r;
  if (pid_ <= 0) return r;
  // A terminal holds little: it is read while the program runs, until it is closed (EIO).
  while (terminalFd_ >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline_ - std::chrono::steady_clock::now());
    pollfd p{terminalFd_, POLLIN, 0};
    // Running past the deadline or a poll timeout ends the reading, and the loop below then kills
    // the child.
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[4096];
    const ssize_t n = ::read(terminalFd_, buffer, sizeof buffer);
    if (n <= 0) break;
    r.err.append(buffer, static_cast<size_t>(n));
  }
  // Polls at 1, 2, 4, 8, 16 and then every 20 ms.
  auto pause = std::chrono::milliseconds(1);
  while (Running()) {
    if (std::chrono::steady_clock::now() > deadline_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status_, 0);
      ended_ = true;
      r.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
  // With pid_ at -1, a second Wait returns an empty result and the destructor kills nothing.
  pid_ = -1;
  if (WIFEXITED(status_)) r.exitCode = WEXITSTATUS(status_);
  if (WIFSIGNALED(status_)) r.signal = WTERMSIG(status_);
  r.out = ReadAllFrom(outFd_);
  // With a terminal, standard error went there, and err already holds what was read from it.
  if (terminalFd_ < 0) r.err = ReadAllFrom(errFd_);
  CloseFd(outFd_);
  CloseFd(errFd_);
  CloseFd(terminalFd_);
  return r;
}

std::string TProcess::OutputSoFar() const { return ReadAllFrom(outFd_); }

bool TProcess::Running() {
  if (pid_ <= 0 || ended_) return false;
  const pid_t waited = ::waitpid(pid_, &status_, WNOHANG);
  // WNOHANG gives 0 while the child runs; a negative result also counts as ended, so the loops
  // stop.
  ended_ = waited == pid_ || waited < 0;
  return !ended_;
}

TProcessResult TProcess::Stop(int signal, std::chrono::seconds grace) {
  if (Running()) ::kill(pid_, signal);
  // The grace time replaces the original limit, so Wait kills a child still running after it.
  deadline_ = std::chrono::steady_clock::now() + grace;
  return Wait();
}

TProcessResult RunProcess(std::vector<std::string> argv, TProcessOptions options) {
  return TProcess(std::move(argv), std::move(options)).Wait();
}

TProcessResult RunShell(const std::string& command) {
  // exec 2>&1 sends standard error to the captured output for the rest of the command.
  return RunProcess({"/bin/sh", "-c", "exec 2>&1; " + command});
}
