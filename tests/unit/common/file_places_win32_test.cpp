// Where an installed Windows program keeps its files (per-user settings under %APPDATA%, never
// in Program Files, which only administrators may write) and how it reads Windows paths.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/file_places.h"
#include "common/platform.h"

namespace {

// An unset variable reads as an empty string, which the tests then treat as a failure.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// One row: the program folder, the config home (from %APPDATA%), the profile home, and the
// expected settings folder, where an empty string means no file is kept.
struct TWindowsPlaceCase {
  const char* name;
  std::string programDir, configHome, home;
  std::string settingsDir;
};

TEST(WindowsPlaces, SettingsFolder) {
  const std::string programFiles = Env("ProgramFiles");
  ASSERT_FALSE(programFiles.empty()) << "%ProgramFiles% is not set";
  const std::string installed = programFiles + "\\KRT\\";
  // By these rows, a program folder at or under %ProgramFiles% counts as installed. It then uses
  // an absolute config home plus "\KRT\", then a Windows home plus "\AppData\Roaming\KRT\", and
  // otherwise no folder. Matching is by folder, not by string prefix, and any other folder keeps
  // its files beside the program.
  const TWindowsPlaceCase cases[] = {
      {"InstalledUsesAppData", installed, "C:\\Users\\ola\\AppData\\Roaming", "C:\\Users\\ola",
       "C:\\Users\\ola\\AppData\\Roaming\\KRT\\"},
      {"WithoutAppDataUsesTheProfilesRoamingFolder", installed, "", "C:\\Users\\ola",
       "C:\\Users\\ola\\AppData\\Roaming\\KRT\\"},
      {"RelativeAppDataIsIgnored", installed, "Roaming", "C:\\Users\\ola",
       "C:\\Users\\ola\\AppData\\Roaming\\KRT\\"},
      {"InstalledWithoutAnyProfileKeepsNoFile", installed, "", "", ""},
      {"UnixHomeUnderWineIsNoProfile", installed, "", "/root", ""},
      {"PortableFolderKeepsFilesBesideTheProgram", "C:\\Tools\\KRT\\",
       "C:\\Users\\ola\\AppData\\Roaming", "C:\\Users\\ola", "C:\\Tools\\KRT\\"},
      {"AFolderNamedLikeProgramFilesIsNotIt", programFiles + " Extra\\KRT\\",
       "C:\\Users\\ola\\AppData\\Roaming", "C:\\Users\\ola", programFiles + " Extra\\KRT\\"},
      {"ProgramFilesItselfIsInstalled", programFiles + "\\", "D:\\Roaming", "",
       "D:\\Roaming\\KRT\\"},
  };
  for (const TWindowsPlaceCase& c : cases) {
    // The install bin folder matches no row, so only the Program Files rule can make a row
    // installed.
    const TPlaceInputs in{c.programDir, "C:/nowhere/bin", c.configHome, c.home};
    EXPECT_EQ(SettingsDirFor(in), c.settingsDir) << c.name;
  }
}

TEST(WindowsPlaces, DeploymentFileBesideTheProgramThenInProgramData) {
  const std::string programData = Env("ProgramData");
  ASSERT_FALSE(programData.empty()) << "%ProgramData% is not set";
  const auto candidates = DeploymentFileCandidates("C:\\Program Files\\KRT\\");
  ASSERT_EQ(candidates.size(), 2u);
  EXPECT_EQ(candidates[0], "C:\\Program Files\\KRT\\kervolund-deploy.ini");
  // The second candidate is built from %ProgramData% at run time, not from a fixed drive.
  EXPECT_EQ(candidates[1], programData + "\\KRT\\kervolund-deploy.ini");
}

TEST(WindowsPaths, AbsoluteOnlyWithADriveAndARootOrAShare) {
  const struct {
    const char* path;
    bool absolute;
  } cases[] = {
      {"Z:\\work\\krt", true},
      {"D:/krt/work", true},
      {"\\\\server\\share\\krt", true},
      {"\\krt\\work", false},
      {"D:krt", false},
      {"krt\\work", false},
      {"", false},
  };
  // A path is absolute with a drive letter followed by a root, or as a share starting with two
  // backslashes. A bare root, a drive without a root, or an empty path is not absolute.
  for (const auto& c : cases) EXPECT_EQ(IsAbsolutePath(c.path), c.absolute) << c.path;
}

TEST(WindowsPaths, BothDelimitersSeparateNames) {
  // Either delimiter counts: index 14 is the backslash before a.kbk, even though a slash comes
  // earlier.
  EXPECT_EQ(FindLastPathDelimiter("Z:\\krt/archive\\a.kbk"), 14u);
  EXPECT_EQ(FindLastPathDelimiter("Z:\\krt/a.kbk"), 6u);
  EXPECT_EQ(IncludeTrailingPathDelimiter("Z:\\krt\\"), "Z:\\krt\\");
  EXPECT_EQ(IncludeTrailingPathDelimiter("Z:\\krt"), "Z:\\krt/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("\\\\?\\Z:\\krt"), "\\\\?\\Z:\\krt\\");
}

}  // namespace
