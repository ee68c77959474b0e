#pragma once
// Test helpers: the stand-in SQL Server started for one test (stopped with SIGTERM when the
// object goes), private temporary folders, and deployment settings whose built-in connection
// strings point at a running stand-in.

#include <sys/types.h>

#include <string>
#include <thread>
#include <vector>

#include "deployment_settings.h"

// A folder of its own under the system temporary folder, removed with everything in it.
class TTempDir {
 public:
  explicit TTempDir(const std::string& prefix = "krt-test");
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  const std::string& Path() const { return path_; }
  // Path of a name inside the folder.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

class TStandin {
 public:
  // Starts tools/sqlserver-standin/standin --data dataDir --port 0 plus extraArgs (for instance
  // {"--seed-demo", "--login", "sa:pw"}) and waits for its "listening on 127.0.0.1:PORT" line.
  // Throws std::runtime_error when it does not come up.
  explicit TStandin(std::string dataDir, std::vector<std::string> extraArgs = {});
  ~TStandin();
  TStandin(const TStandin&) = delete;
  TStandin& operator=(const TStandin&) = delete;

  int Port() const { return port_; }
  std::string DataDir() const { return dataDir_; }
  // Data Source text for connection strings: "127.0.0.1,PORT".
  std::string ServerText() const { return "127.0.0.1," + std::to_string(port_); }
  pid_t Pid() const { return pid_; }
  // Sends SIGTERM and waits for the exit; returns the exit status as waitpid gives it.
  int Stop();

  static std::string Executable();

 private:
  std::string dataDir_;
  pid_t pid_ = -1;
  int port_ = 0;
  int status_ = 0;
  int readFd_ = -1;
  std::thread drain_;  // reads what the server prints after its first line
};

// Deployment settings as shipped, except that both built-in connection strings log in to
// server ("127.0.0.1,PORT") as user/password. The alternate one names its initial catalog last,
// as the shipped one does. They become the process-wide settings (SetDeployment).
TDeploymentSettings UseTestDeployment(const std::string& server, const std::string& user,
                                      const std::string& password);
// Writes settings in the format of the shipped deployment file.
void WriteDeploymentFile(const std::string& path, const TDeploymentSettings& settings);
// The shipped deployment file of the source tree.
std::string ShippedDeploymentFile();
