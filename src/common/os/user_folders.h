#pragma once
// Where a program keeps its files for the user and for the computer, as each system lays them
// out: user_folders_posix.cpp and user_folders_win32.cpp, one of which the build picks. Texts are
// UTF-8; the folders of files the program names itself end with the system's path delimiter.

#include <string>
#include <vector>

namespace os {

// Folders of the system's programs: a program run from one of them is installed, and must not
// write beside itself. POSIX: /usr/bin and its kin; Windows: the Program Files folders.
std::vector<std::string> SystemProgramFolders();

// The user's configuration base as the environment names it: $XDG_CONFIG_HOME; Windows: %APPDATA%.
std::string ConfigHomeFromEnvironment();

// The program's settings folder of the user under configHome (or, when that is no absolute path,
// the system's default under home): POSIX configHome/krt/ or home/.config/krt/; Windows
// configHome\KRT\ or home\AppData\Roaming\KRT\. Empty when neither is an absolute path.
std::string ProgramSettingsFolder(const std::string& configHome, const std::string& home);

// The program's folder for what it keeps between runs (the run record), from the environment,
// without a trailing delimiter: POSIX $XDG_STATE_HOME/krt or $HOME/.local/state/krt; Windows
// %LOCALAPPDATA%\KRT. Empty when the environment names no absolute folder.
std::string ProgramStateFolder();

// The computer's configuration folder of the program (where an administrator may put the
// deployment file): POSIX the build's configured one (/etc/krt/); Windows %ProgramData%\KRT\.
std::string SystemConfigFolder();

}  // namespace os
