#include "standin.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "connection.h"
#include "connection_string.h"

extern char** environ;

namespace fs = std::filesystem;

TTempDir::TTempDir(const std::string& prefix) {
  std::string templ = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (!mkdtemp(templ.data())) throw std::runtime_error("cannot create a temporary folder");
  path_ = templ;
}

TTempDir::~TTempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string TStandin::Executable() {
  return std::string(KRT_SOURCE_DIR) + "/tools/sqlserver-standin/standin";
}

TStandin::TStandin(std::string dataDir, std::vector<std::string> extraArgs)
    : dataDir_(std::move(dataDir)) {
  fs::create_directories(dataDir_);
  std::vector<std::string> args = {Executable(), "--data", dataDir_, "--port", "0"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    pid_ = -1;
    throw std::runtime_error("cannot start " + args[0]);
  }

  // Only the first line matters.
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char buf[256];
    const ssize_t n = read(fds[0], buf, sizeof(buf));
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  // Keep reading until the server stops, so its writes never block or fail.
  readFd_ = fds[0];
  drain_ = std::thread([fd = readFd_] {
    char buf[4096];
    while (read(fd, buf, sizeof(buf)) > 0) {
    }
  });
  const std::string prefix = "listening on 127.0.0.1:";
  const size_t at = line.find(prefix);
  if (at != std::string::npos) port_ = std::atoi(line.c_str() + at + prefix.size());
  if (port_ <= 0) {
    Stop();
    throw std::runtime_error("the stand-in server did not start: " + line);
  }
}

TStandin::~TStandin() { Stop(); }

int TStandin::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      pid_t r = waitpid(pid_, &status_, WNOHANG);
      if (r == pid_ || r < 0) break;
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = -1;
  }
  if (drain_.joinable()) drain_.join();
  if (readFd_ >= 0) {
    close(readFd_);
    readFd_ = -1;
  }
  return status_;
}

std::string ShippedDeploymentFile() {
  return std::string(KRT_SOURCE_DIR) + "/resources/kervolund-deploy.ini";
}

TDeploymentSettings UseTestDeployment(const std::string& server, const std::string& user,
                                      const std::string& password) {
  TDeploymentSettings d = LoadDeploymentSettings(ShippedDeploymentFile());
  SetDeployment(d);  // ScrambleText takes its constants from here
  const std::string u = FormatOleDbValue(user), p = FormatOleDbValue(password),
                    s = FormatOleDbValue(server);
  d.DefaultConnectionString = ScrambleText("Provider=SQLOLEDB.1;Password=" + p + ";User ID=" + u +
                                           ";Initial Catalog=vindle;Data Source=" + s);
  d.AlternateConnectionString = ScrambleText("Provider=SQLOLEDB.1;Password=" + p +
                                             ";Persist Security Info=True;User ID=" + u +
                                             ";Data Source=" + s + ";Initial Catalog=vindle");
  SetDeployment(d);
  return d;
}

namespace {
std::string Hex(const uint8_t* data, size_t n) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}
}  // namespace

void WriteDeploymentFile(const std::string& path, const TDeploymentSettings& d) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "[Deployment]\n"
      << "ArchivePassPhrase=" << d.ArchivePassPhrase << "\n"
      << "PasswordBlockKey=" << Hex(d.PasswordBlockKey.data(), d.PasswordBlockKey.size()) << "\n"
      << "AccessDbPassword=" << d.AccessDbPassword << "\n"
      << "DefaultConnectionString="
      << Hex(d.DefaultConnectionString.data(), d.DefaultConnectionString.size()) << "\n"
      << "AlternateConnectionString="
      << Hex(d.AlternateConnectionString.data(), d.AlternateConnectionString.size()) << "\n"
      << "UnscrambleStart=" << d.UnscrambleStart << "\n"
      << "UnscrambleMultiplier=" << d.UnscrambleMultiplier << "\n"
      << "UnscrambleAddend=" << d.UnscrambleAddend << "\n"
      << "SqlServerOdbcDriver=" << d.SqlServerOdbcDriver << "\n"
      << "AccessOdbcDriver=" << d.AccessOdbcDriver << "\n";
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}
