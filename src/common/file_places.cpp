#include "file_places.h"

#include <cstdlib>
#include <filesystem>

#include "deployment_settings.h"
#include "os/file_operations.h"
#include "os/process.h"
#include "platform.h"

namespace fs = std::filesystem;

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

bool SameFolder(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  std::error_code ec;
  const fs::path ca = fs::weakly_canonical(a, ec);
  if (ec) return false;
  const fs::path cb = fs::weakly_canonical(b, ec);
  if (ec) return false;
  return ca.lexically_normal() / "" == cb.lexically_normal() / "";
}

// Creates path and any missing parents, each readable by its owner only.
bool MakePrivateFolder(const fs::path& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return true;
  if (path.has_parent_path() && path.parent_path() != path &&
      !MakePrivateFolder(path.parent_path()))
    return false;
  return file_system::MakePrivateFolder(path.string()) ||
         (file_system::LastErrorIsNameTaken() && fs::is_directory(path, ec));
}

}  // namespace

TPlaceInputs CurrentPlaceInputs() {
  TPlaceInputs in;
  in.programDir = ProgramDir();
  in.installBinDir = KRT_INSTALL_BINDIR;
  in.configHome = Env("XDG_CONFIG_HOME");
  in.home = Env("HOME");
  if (in.home.empty()) in.home = os::HomeFolderOfUser();
  return in;
}

bool RunsInstalled(const TPlaceInputs& in) {
  // A program copied into a system folder by hand is installed too: settings written there
  // would be shared by every user, or fail for all but root.
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin", "/usr/sbin", "/usr/local/sbin"})
    if (SameFolder(in.programDir, dir)) return true;
  return SameFolder(in.programDir, in.installBinDir);
}

std::string SettingsDirFor(const TPlaceInputs& in) {
  if (!RunsInstalled(in)) return in.programDir;
  // XDG base directories ignore a relative value.
  std::string base = in.configHome;
  if (base.empty() || base[0] != '/') {
    if (in.home.empty() || in.home[0] != '/') return {};
    base = IncludeTrailingPathDelimiter(in.home) + ".config";
  }
  return IncludeTrailingPathDelimiter(base) + "krt/";
}

std::string SettingsDir() { return SettingsDirFor(CurrentPlaceInputs()); }

std::vector<std::string> DeploymentFileCandidates(const std::string& programDir) {
  return {programDir + kDeploymentFileName,
          IncludeTrailingPathDelimiter(KRT_CONFIG_DIR) + kDeploymentFileName};
}

std::string FindDeploymentFile() {
  for (const std::string& path : DeploymentFileCandidates(ProgramDir())) {
    std::error_code ec;
    if (fs::exists(path, ec)) return path;
  }
  return {};
}

bool PrepareSettingsFolder(const std::string& file) {
  if (file.empty()) return false;
  const std::string dir = SettingsDir();
  if (dir.empty() || fs::path(file).parent_path() != fs::path(dir).parent_path()) return true;
  return MakePrivateFolder(fs::path(dir).parent_path());
}

bool MakePrivateFolders(const std::string& dir) { return MakePrivateFolder(dir); }

std::vector<std::string> DescribeFilePlaces(const std::vector<std::string>& settingsFileNames) {
  std::vector<std::string> lines;
  const std::string deployment = FindDeploymentFile();
  if (!deployment.empty()) {
    lines.push_back("deployment file: " + deployment + " (found)");
  } else {
    std::string tried;
    for (const std::string& path : DeploymentFileCandidates(ProgramDir()))
      tried += (tried.empty() ? "" : ", ") + path;
    lines.push_back("deployment file: not found (looked for " + tried + ")");
  }
  const std::string dir = SettingsDir();
  for (const std::string& name : settingsFileNames) {
    if (dir.empty()) {
      lines.push_back("settings file: " + name + " not kept (no home folder)");
      continue;
    }
    std::error_code ec;
    const bool found = fs::exists(dir + name, ec);
    lines.push_back("settings file: " + dir + name + (found ? " (found)" : " (not found)"));
  }
  return lines;
}
