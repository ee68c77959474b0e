#pragma once
// A program run as a process of its own, as a user, an administrator or a scheduler runs it:
// its input empty, its output collected, its end reported as the shell sees it.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

struct TProcessResult {
  int exitCode = -1;      // -1 when a signal ended it
  int signal = 0;         // the signal that ended it, 0 when it exited
  bool timedOut = false;  // still running at the limit, and killed
  std::string out, err;
};

struct TProcessOptions {
  // Entries "NAME=value" set NAME over this process's environment; an entry "NAME" removes it.
  std::vector<std::string> env;
  // Its standard error is a terminal (err holds what it wrote there), as for a person at a
  // console.
  bool errorsOnTerminal = false;
  // A process still running this long is killed: a hang fails its test instead of the suite.
  std::chrono::seconds limit{300};
};

class TProcess {
 public:
  // argv[0] is the program, a path or a name found on PATH. Throws std::runtime_error when it
  // cannot be started.
  explicit TProcess(std::vector<std::string> argv, TProcessOptions options = {});
  // A process still running is killed and waited for.
  ~TProcess();
  TProcess(TProcess&& other) noexcept;
  TProcess& operator=(TProcess&&) = delete;
  TProcess(const TProcess&) = delete;
  TProcess& operator=(const TProcess&) = delete;

  pid_t Pid() const { return pid_; }
  // What it wrote to its standard output until now.
  std::string OutputSoFar() const;
  // False once it has ended.
  bool Running();
  // Waits for its end and collects its output; once only.
  TProcessResult Wait();
  // Sends the signal and waits; one still running after the grace time is killed.
  TProcessResult Stop(int signal, std::chrono::seconds grace);

 private:
  pid_t pid_ = -1;
  int status_ = 0;
  bool ended_ = false;           // status_ holds its end
  int outFd_ = -1, errFd_ = -1;  // its output, kept in memory-backed files
  int terminalFd_ = -1;          // the terminal's other side with errorsOnTerminal
  std::chrono::steady_clock::time_point deadline_;
};

// Starts argv and waits for its end.
TProcessResult RunProcess(std::vector<std::string> argv, TProcessOptions options = {});

// A command line run by /bin/sh, its standard error merged into its output.
TProcessResult RunShell(const std::string& command);
