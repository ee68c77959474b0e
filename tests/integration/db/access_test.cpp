// Real Jet files through the MDBTools ODBC driver.

#include <gtest/gtest.h>

#include <filesystem>

#include "access_fixtures.h"
#include "common/deployment_settings.h"
#include "session/connection.h"
#include "standin.h"

namespace fs = std::filesystem;

namespace {

class AccessTest : public ::testing::Test {
 protected:
  void SetUp() override { SetDeployment(LoadDeploymentSettings(ShippedDeploymentFile())); }

  // Opens a copy of the fixture under name as the working state's connection, the way the
  // configuration flow does for an Access file.
  void OpenCopy(const std::string& fixture, const std::string& name = "db.mdb") {
    path_ = dir_ / name;
    fs::create_directories(fs::path(path_).parent_path());
    fs::copy_file(AccessFixturePath(fixture), path_);
    w_.dbType = TDbKind::Access;
    w_.serverOrFile = path_;
    std::string error;
    ASSERT_TRUE(OpenWorkConnection(w_, &error)) << error;
    ASSERT_TRUE(w_.dbConnection->Connected());
    ASSERT_TRUE(w_.dbConnection->IsAccess());
    w_.dbDataSet.SetConnection(w_.dbConnection.get());
  }

  std::string Setting(const std::string& key) {
    w_.dbDataSet.Close();
    w_.dbCommand.SetCommandText("select * from xec0fb39b7ee4f593 where xb328303928dee78d=" +
                                QuoteString(key));
    w_.dbDataSet.Attach(w_.dbCommand.Execute());
    if (w_.dbDataSet.RecordCount() == 0) return "<none>";
    w_.dbDataSet.First();
    return w_.dbDataSet.FieldByName("xfa550e76e8e12ec8").AsString();
  }

  // The version query of the configuration flow, through the dataset's own query.
  std::string NewestVersion() {
    w_.dbDataSet.Close();
    w_.dbDataSet.SetCommandText("SELECT * FROM Versions ORDER BY ID DESC");
    w_.dbDataSet.Open();
    if (w_.dbDataSet.RecordCount() == 0) return "<none>";
    w_.dbDataSet.First();
    std::string v = w_.dbDataSet.FieldByName("Version").AsString();
    w_.dbDataSet.Close();
    return v;
  }

  TTempDir dir_;
  std::string path_;
  TWorkingState w_;
};

TEST_F(AccessTest, Access2000SettingsAndNewestVersion) {
  OpenCopy("company-2000.mdb");
  EXPECT_EQ(Setting("katalog_archiwum"), "/srv/krt/archive/");
  EXPECT_EQ(Setting("folder_roboczy"), "/srv/krt/work/");
  EXPECT_EQ(Setting("skrocona_nazwa_firmy_podm"), "Transport Nowak");
  EXPECT_EQ(Setting("encrypted_backup_pwd_v2"), "<none>");
  // The driver cannot sort; the layer does, so the highest ID comes first.
  EXPECT_EQ(NewestVersion(), "3.1.2.7");
  // Product users are a SQL Server matter: no query, no users.
  EXPECT_EQ(ConnectedUserCount(w_).count, 0);
}

TEST_F(AccessTest, Access2003NonAsciiTextAndPerComputerKey) {
  OpenCopy("company-2003.mdb");
  EXPECT_EQ(Setting("skrocona_nazwa_firmy_podm"), "Żółw Logistyka");
  EXPECT_EQ(Setting("katalog_archiwumWORKSTATION1"), "/srv/krt/ws1-archive/");
  EXPECT_EQ(NewestVersion(), "3.2.0.0");
}

TEST_F(AccessTest, EmptyTables) {
  OpenCopy("no-settings.mdb");
  EXPECT_EQ(Setting("katalog_archiwum"), "<none>");
  EXPECT_EQ(NewestVersion(), "<none>");
}

TEST_F(AccessTest, PathsTheDriverCannotTakeAsTheyAre) {
  // ";" would end the driver's value, "DSN" makes it look for a data source name, and it
  // copies the path into a fixed buffer: the layer hands it a plain link instead.
  OpenCopy("company-2000.mdb", "firm;1 DSN/Żółw " + std::string(230, 'x') + ".mdb");
  EXPECT_EQ(Setting("skrocona_nazwa_firmy_podm"), "Transport Nowak");
  EXPECT_EQ(NewestVersion(), "3.1.2.7");
  DropConnection(w_);
  // The link folder goes with the connection; the file stays.
  EXPECT_TRUE(fs::exists(path_));
  for (const auto& e : fs::directory_iterator(fs::temp_directory_path())) {
    EXPECT_FALSE(fs::is_symlink(e.path() / "database.mdb") &&
                 fs::read_symlink(e.path() / "database.mdb") == fs::path(path_))
        << e.path();
  }
}

TEST_F(AccessTest, ErrorsSurface) {
  OpenCopy("company-2000.mdb");
  w_.dbCommand.SetCommandText("select * from NoSuchTable");
  EXPECT_THROW(w_.dbCommand.Execute(), TDbError);
  // The probe of the configuration flow sends "use vindle": an error here, ignored there.
  w_.dbCommand.SetCommandText("use vindle");
  EXPECT_THROW(w_.dbCommand.Execute(), TDbError);
  EXPECT_THROW(w_.dbConnection->SetDefaultDatabase("vindle"), TDbError);
  // The connection is still good.
  EXPECT_EQ(Setting("folder_roboczy"), "/srv/krt/work/");

  TWorkingState missing;
  missing.dbType = TDbKind::Access;
  missing.serverOrFile = dir_ / "missing.mdb";
  std::string error;
  EXPECT_FALSE(OpenWorkConnection(missing, &error));
  EXPECT_NE(error.find("missing.mdb"), std::string::npos) << error;
}

}  // namespace
