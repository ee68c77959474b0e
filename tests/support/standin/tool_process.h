#pragma once
// krt-archive as an administrator or a scheduler has it: the program copied beside a deployment
// file that logs in to a stand-in server, each run with its run record in the test's folder.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "process_run.h"
#include "standin.h"

inline constexpr const char* kBuiltInUser = "krtbuiltin";
inline constexpr const char* kBuiltInPassword = "Built;In'pw";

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

// How a test runs krt-archive: its run record goes to folder/state, never to the home of the
// user; env entries come on top.
inline TProcessOptions ToolOptions(const std::string& folder, std::vector<std::string> env = {}) {
  env.insert(env.begin(), "XDG_STATE_HOME=" + folder + "/state");
  TProcessOptions options;
  options.env = std::move(env);
  return options;
}
