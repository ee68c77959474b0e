/*
 * Works out where the program's files live. CurrentPlaceInputs gathers the program folder, the
 * build-time install folder, the config home and the home folder. RunsInstalled decides from these
 * whether the program sits in a system program folder or the install folder. SettingsDirFor then
 * picks the per-user settings folder, or the program's own folder when it is not installed. The
 * deployment file is looked for beside the program first, then in the system config folder. The
 * private-folder helpers create folders for their owner only.
 */
#include "common/file_places.h"

#include <cstdlib>
#include <filesystem>

#include "common/deployment_settings.h"
#include "common/os/file_operations.h"
#include "common/os/process.h"
#include "common/os/user_folders.h"
#include "common/platform.h"

namespace fs = std::filesystem;

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  // An unset variable reads as empty.
  return v ? v : "";
}

fs::path CanonicalFolder(const std::string& path) {
  std::error_code ec;
  const fs::path canonical = fs::weakly_canonical(path, ec);
  // weakly_canonical resolves the part that exists and keeps the rest. An error gives an empty
  // path. The appended empty part adds a trailing separator, so "/opt/x" and "/opt/x/" compare
  // equal.
  return ec ? fs::path() : canonical.lexically_normal() / "";
}

bool SameFolder(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  const fs::path ca = CanonicalFolder(a), cb = CanonicalFolder(b);
  return !ca.empty() && ca == cb;
}

// Windows installs each program in a folder of its own under Program Files.
bool InFolder(const std::string& path, const std::string& folder) {
  if (path.empty() || folder.empty()) return false;
  const fs::path inner = CanonicalFolder(path), outer = CanonicalFolder(folder);
  if (inner.empty() || outer.empty()) return false;
  // For example, /usr/lib/app against /usr gives lib/app (inside), /opt/app gives a path starting
  // with .. (outside), and the folder itself gives "." (inside).
  const fs::path rest = inner.lexically_relative(outer);
  return !rest.empty() && *rest.begin() != "..";
}

// Creates path and any missing parents, each readable by its owner only.
bool MakePrivateFolder(const fs::path& path) {
  std::error_code ec;
  // An existing folder is accepted as it is; its permissions are not changed.
  if (fs::is_directory(path, ec)) return true;
  // Parents are made first through the recursion, which stops at the root, where a path equals its
  // parent.
  if (path.has_parent_path() && path.parent_path() != path &&
      !MakePrivateFolder(path.parent_path()))
    return false;
  // Creation may fail because another process just made the name; that counts only if the name is
  // now a folder.
  return file_system::MakePrivateFolder(path.string()) ||
         (file_system::LastErrorIsNameTaken() && fs::is_directory(path, ec));
}

}  // namespace

TPlaceInputs CurrentPlaceInputs() {
  TPlaceInputs in;
  in.programDir = ProgramDir();
  in.installBinDir = KRT_INSTALL_BINDIR;
  in.configHome = os::ConfigHomeFromEnvironment();
  in.home = Env("HOME");
  // With HOME unset or empty, the home folder comes from the user's account.
  if (in.home.empty()) in.home = os::HomeFolderOfUser();
  return in;
}

bool RunsInstalled(const TPlaceInputs& in) {
  // A program copied into a system folder by hand is installed too: settings written there
  // would be shared by every user, or fail for all but root.
  for (const std::string& dir : os::SystemProgramFolders())
    if (InFolder(in.programDir, dir)) return true;
  return SameFolder(in.programDir, in.installBinDir);
}

std::string SettingsDirFor(const TPlaceInputs& in) {
  if (!RunsInstalled(in)) return in.programDir;
  return os::ProgramSettingsFolder(in.configHome, in.home);
}

std::string SettingsDir() { return SettingsDirFor(CurrentPlaceInputs()); }

std::vector<std::string> DeploymentFileCandidates(const std::string& programDir) {
  // The file name is appended directly, so programDir must end with its separator. The place
  // beside the program comes first and wins.
  std::vector<std::string> candidates{programDir + kDeploymentFileName};
  if (const std::string system = os::SystemConfigFolder(); !system.empty())
    candidates.push_back(system + kDeploymentFileName);
  return candidates;
}

std::string FindDeploymentFile() {
  for (const std::string& path : DeploymentFileCandidates(ProgramDir())) {
    std::error_code ec;
    // An error from exists counts as not found, and the next place is tried.
    if (fs::exists(path, ec)) return path;
  }
  return {};
}

bool PrepareSettingsFolder(const std::string& file) {
  if (file.empty()) return false;
  const std::string dir = SettingsDir();
  // The settings folder is compared without its trailing separator. For example, dir
  // "/h/.config/k/" and file "/h/.config/k/s.ini" both give "/h/.config/k", so that folder's
  // parent is made. Any other file returns true with nothing created.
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
    // With no settings folder, each file is reported as not kept instead of being looked for.
    if (dir.empty()) {
      lines.push_back("settings file: " + name + " not kept (no home folder)");
      continue;
    }
    std::error_code ec;
    // An error while checking reads as not found.
    const bool found = fs::exists(dir + name, ec);
    lines.push_back("settings file: " + dir + name + (found ? " (found)" : " (not found)"));
  }
  return lines;
}
