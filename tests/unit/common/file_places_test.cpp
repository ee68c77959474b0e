// Where the settings and the deployment file are looked for, installed and not.
#include "common/file_places.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/deployment_settings.h"
#include "common/platform.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

// One table row: the test name, the inputs, and the expected settings folder, where an empty
// string means no settings file is kept. The inputs are the program folder with its trailing
// slash, the install bin folder, the config home and the home folder.
struct TPlaceCase {
  const char* name;
  TPlaceInputs in;
  const char* settingsDir;
};

// By these rows, a program folder counts as installed when it equals the install bin folder
// (trailing slash aside), /usr/bin or /usr/local/bin. An installed program uses an absolute config
// home plus "krt/", then home plus "/.config/krt/", and otherwise keeps no file. Any other program
// keeps its files beside itself.
const TPlaceCase kPlaceCases[] = {
    {"BuildFolderKeepsFilesBesideTheProgram",
     {"/home/ola/krt/build/bin/", "/usr/local/bin", "/home/ola/.cfg", "/home/ola"},
     "/home/ola/krt/build/bin/"},
    {"InstallPrefixBinUsesTheConfigHome",
     {"/opt/krt/bin/", "/opt/krt/bin", "/home/ola/.cfg", "/home/ola"},
     "/home/ola/.cfg/krt/"},
    {"WithoutConfigHomeUsesDotConfig",
     {"/opt/krt/bin/", "/opt/krt/bin", "", "/home/ola"},
     "/home/ola/.config/krt/"},
    {"RelativeConfigHomeIsIgnored",
     {"/opt/krt/bin/", "/opt/krt/bin", "cfg", "/home/ola"},
     "/home/ola/.config/krt/"},
    {"RootNeverWritesIntoUsrBin",
     {"/usr/bin/", "/usr/local/bin", "", "/root"},
     "/root/.config/krt/"},
    {"CopiedIntoUsrLocalBinCountsAsInstalled",
     {"/usr/local/bin/", "/usr/bin", "", "/home/ola"},
     "/home/ola/.config/krt/"},
    {"InstalledWithoutAnyHomeKeepsNoFile", {"/usr/bin/", "/usr/bin", "", ""}, ""},
    {"InstalledWithRelativeHomeKeepsNoFile", {"/usr/bin/", "/usr/bin", "", "home"}, ""},
    {"TrailingSlashOfTheConfigHomeIsNotDoubled",
     {"/usr/bin/", "/usr/bin", "/home/ola/.cfg/", "/home/ola"},
     "/home/ola/.cfg/krt/"},
};

// Lets gtest show a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const TPlaceCase& c, std::ostream* os) { *os << c.name; }

class SettingsPlace : public ::testing::TestWithParam<TPlaceCase> {};

TEST_P(SettingsPlace, Dir) { EXPECT_EQ(SettingsDirFor(GetParam().in), GetParam().settingsDir); }

// Each instance is named after its case, so every name must be a unique, valid test identifier.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsPlace, ::testing::ValuesIn(kPlaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

class TempTree : public ::testing::Test {
 protected:
  TTempDir tmp_{"krt-places"};
  const fs::path root_{tmp_.Path()};
};

TEST_F(TempTree, ProgramReachedThroughALinkToTheInstallBinIsInstalled) {
  fs::create_directories(root_ / "prefix/bin");
  // The program folder is reached through a symlink to the bin folder; it must still count as
  // installed, so the comparison is made on the folder the link leads to.
  fs::create_directory_symlink(root_ / "prefix/bin", root_ / "link");
  const TPlaceInputs in{(root_ / "link").string() + "/", (root_ / "prefix/bin").string(), "",
                        "/home/ola"};
  EXPECT_TRUE(RunsInstalled(in));
  EXPECT_EQ(SettingsDirFor(in), "/home/ola/.config/krt/");
}

TEST_F(TempTree, MissingSettingsFoldersAreMadeOwnerOnly) {
  const fs::path krt = root_ / "home/.config/krt";
  ASSERT_TRUE(MakePrivateFolders(krt.string()));
  for (const fs::path& dir : {root_ / "home", root_ / "home/.config", krt}) {
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0) << dir;
    // Only the permission bits are compared, and every level that was created must be exactly
    // 0700.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << dir;
  }
  // An existing folder keeps its mode.
  const auto mode = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec;
  // Adds group read and execute, so the second call can show that it leaves a folder that already
  // exists alone.
  fs::permissions(root_ / "home", mode);
  EXPECT_TRUE(MakePrivateFolders(krt.string()));
  EXPECT_EQ(fs::status(root_ / "home").permissions() & fs::perms::all, mode);
}

TEST_F(TempTree, NoFolderIsMadeWhereAFileStands) {
  std::ofstream(root_ / "taken") << "x";
  // A regular file in the middle of the path makes MakePrivateFolders fail.
  EXPECT_FALSE(MakePrivateFolders((root_ / "taken/krt").string()));
}

TEST_F(TempTree, OnlyTheSettingsFolderIsMadeBeforeAWrite) {
  // Not installed: the settings folder is the program's, which exists.
  EXPECT_TRUE(PrepareSettingsFolder(ProgramDir() + "kervolund.ini"));
  EXPECT_FALSE(PrepareSettingsFolder(""));
  // A file elsewhere gets no folder: its write fails as any other.
  EXPECT_TRUE(PrepareSettingsFolder((root_ / "no/such/kervolund.ini").string()));
  EXPECT_FALSE(fs::exists(root_ / "no"));
}

TEST(DeploymentPlaces, BesideTheProgramFirstThenTheSystemFolder) {
  // The file beside the program comes first, then the system-wide path.
  const auto candidates = DeploymentFileCandidates("/opt/krt/bin/");
  ASSERT_EQ(candidates.size(), 2u);
  EXPECT_EQ(candidates[0], "/opt/krt/bin/kervolund-deploy.ini");
  EXPECT_EQ(candidates[1], "/etc/krt/kervolund-deploy.ini");
}

// What LoadDeploymentSettings says instead of reading the file as one without keys.
std::string LoadError(const fs::path& file) {
  try {
    LoadDeploymentSettings(file.string());
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  // Reached only when no exception was thrown; exceptions other than std::runtime_error pass
  // through to the test.
  return "loaded";
}

TEST_F(TempTree, DeploymentFileThatCannotBeReadSaysWhy) {
  fs::create_directory(root_ / "folder.ini");
  // Each message is the path, a colon, and the reason.
  EXPECT_EQ(LoadError(root_ / "folder.ini"), (root_ / "folder.ini").string() + ": not a file");
  EXPECT_EQ(LoadError(root_ / "none.ini"), (root_ / "none.ini").string() + ": file not found");
  if (::geteuid() == 0) return;  // root reads every file
  const fs::path file = root_ / "kervolund-deploy.ini";
  std::ofstream(file) << "[Deployment]\nArchivePassPhrase=x\n";
  fs::permissions(file, fs::perms::none);
  // The file exists but has no permission bits, so the message carries the system's error text
  // after "cannot be read".
  EXPECT_EQ(LoadError(file), file.string() + ": cannot be read: Permission denied");
}

}  // namespace
