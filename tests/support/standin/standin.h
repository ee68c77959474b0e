#pragma once
// Test helpers: the stand-in SQL Server started for one test (stopped with SIGTERM when the
// object goes) and deployment settings whose built-in connection strings point at it.

#include <optional>
#include <string>
#include <vector>

#include "common/deployment_settings.h"
#include "process_run.h"
#include "temp_folder.h"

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
  pid_t Pid() const { return process_ ? process_->Pid() : -1; }
  // Sends SIGTERM and waits for the exit.
  void Stop();

  static std::string Executable();

 private:
  std::string dataDir_;
  std::optional<TProcess> process_;
  int port_ = 0;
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
