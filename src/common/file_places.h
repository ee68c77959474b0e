#pragma once
// Where the programs find their files. In a build or portable folder everything sits beside the
// program. Installed (run from the install prefix's bin or a system program folder: /usr/bin,
// Program Files), the per-user settings go to the user's configuration folder, never into the
// shared program folder, and the deployment file may come from the system configuration folder.

#include <string>
#include <vector>

// What decides the places; the process's own values come from CurrentPlaceInputs().
struct TPlaceInputs {
  std::string programDir;     // with a trailing '/'
  std::string installBinDir;  // the install prefix's bin of this build
  std::string configHome;     // XDG_CONFIG_HOME (Windows: APPDATA), empty when unset
  std::string home;           // HOME, or the account's home folder
};
TPlaceInputs CurrentPlaceInputs();

// Whether the program runs from the install prefix's bin or a system program folder (or a folder
// of its own in one, as under Program Files).
bool RunsInstalled(const TPlaceInputs& in);

// Folder of the settings files, with a trailing delimiter: $XDG_CONFIG_HOME/krt/ (default
// ~/.config/krt/; Windows: %APPDATA%\KRT\) when installed, otherwise the program's folder. Empty
// when installed for an account without a home: nothing is then written anywhere.
std::string SettingsDirFor(const TPlaceInputs& in);
std::string SettingsDir();

// The deployment file's places in the order they are tried: beside the program, then the system
// configuration folder (/etc/krt; Windows: %ProgramData%\KRT).
std::vector<std::string> DeploymentFileCandidates(const std::string& programDir);

// The first candidate that exists; empty when there is none.
std::string FindDeploymentFile();

// Before a settings file is written: creates the settings folder (an installed program's may
// not exist yet) when file is in it. False when there is no file or the folder cannot be made;
// a file elsewhere is left to its write.
bool PrepareSettingsFolder(const std::string& file);

// Creates dir and any missing parents, each owner-only (0700); true when dir is a folder.
bool MakePrivateFolders(const std::string& dir);

// Lines "what: path (found|not found)" for --version and the trace.
std::vector<std::string> DescribeFilePlaces(const std::vector<std::string>& settingsFileNames);
