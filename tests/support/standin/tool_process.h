#pragma once
// krt-archive run as an administrator or a scheduler runs it: the program copied beside a
// deployment file that logs in to a stand-in server, started as a process of its own, its
// output and exit collected.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "standin.h"

extern char** environ;

inline constexpr const char* kBuiltInUser = "krtbuiltin";
inline constexpr const char* kBuiltInPassword = "Built;In'pw";

struct TToolResult {
  int exitCode = -1;  // -1 when ended by a signal
  int signal = 0;
  std::string out, err;
};

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The program copied beside a deployment file whose built-in strings log in to the stand-in as
// kBuiltInUser (the stand-in must accept that login).
class TInstalledTool {
 public:
  TInstalledTool(const std::string& binary, int port) {
    const TDeploymentSettings d =
        UseTestDeployment("127.0.0.1," + std::to_string(port), kBuiltInUser, kBuiltInPassword);
    std::filesystem::copy_file(binary, dir_ / "krt-archive");
    WriteDeploymentFile(dir_ / "kervolund-deploy.ini", d);
  }
  std::string Binary() const { return dir_ / "krt-archive"; }

 private:
  TTempDir dir_{"krt-cli-bin"};
};

class TRunningTool {
 public:
  // argv[0] is the program; env entries are added to this process's environment.
  TRunningTool(std::vector<std::string> argv, const std::vector<std::string>& env,
               const std::string& outputDir)
      : outPath_(outputDir + "/.out-" + std::to_string(counter_++)), errPath_(outPath_ + ".err") {
    // Each test keeps its run record in its own folder, never in the home of the user.
    std::vector<std::string> envAll = {"XDG_STATE_HOME=" + outputDir + "/state"};
    envAll.insert(envAll.end(), env.begin(), env.end());
    for (char** e = environ; *e; ++e) envAll.emplace_back(*e);
    std::vector<char*> envp, args;
    for (auto& e : envAll) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~TRunningTool() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
  }
  pid_t Pid() const { return pid_; }
  TToolResult Wait() {
    TToolResult r;
    if (pid_ > 0) {
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
      if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    }
    r.out = ReadAll(outPath_);
    r.err = ReadAll(errPath_);
    std::filesystem::remove(outPath_);
    std::filesystem::remove(errPath_);
    return r;
  }

 private:
  static inline int counter_ = 0;
  pid_t pid_ = -1;
  std::string outPath_, errPath_;
};
