#pragma once
// A stand-in server with the demo companies, and the shared connection the jobs use, open on
// "master" as the program's working connection is.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "db/db.h"
#include "job_test_support.h"
#include "jobs/backup.h"
#include "standin.h"

class ServerJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    serverDir = scratch.Subfolder("server");
    archive = scratch.Subfolder("archive");
    work = scratch.Subfolder("work");
    standin = std::make_unique<TStandin>(serverDir, std::vector<std::string>{"--seed-demo"});
    conn.SetConnectionString("Provider=SQLOLEDB.1;Data Source=" + standin->ServerText() +
                             ";User ID=sa;Password=standin");
    conn.SetDefaultDatabase("master");
    conn.Open();
    cmd.SetConnection(&conn);
    backup.ctx.ui = &ui;
    backup.ctx.dbType = TDbKind::SqlServer;
    backup.ctx.baseVersion = "3.2.0.5";
    backup.backupSettings.workingFolder = work;
    backup.backupSettings.archiveFolder = archive;
    request.workingFolder = work;
    request.dbType = TDbKind::SqlServer;
  }

  std::shared_ptr<TDbRows> Exec(const std::string& sql) {
    TDbCommand c;
    c.SetConnection(&conn);
    c.SetCommandText(sql);
    return c.Execute();
  }
  // One column of every row.
  std::vector<std::string> Column(const std::string& sql) {
    std::vector<std::string> out;
    const auto rows = Exec(sql);
    for (const auto& row : rows->rows) out.push_back(row.at(0).value_or("<null>"));
    return out;
  }
  void Fault(const std::string& json) { WriteFileBytes(serverDir + "standin-faults.json", json); }
  std::string UserAccess(const std::string& db) {
    return Column("SELECT user_access_desc FROM sys.databases WHERE name = " + QuoteString(db))
        .at(0);
  }
  // The only archive of the archive folder.
  std::string OnlyArchive() {
    const auto files = FolderNames(archive);
    EXPECT_EQ(files.size(), 1u);
    return files.empty() ? std::string() : archive + files[0];
  }
  int32_t Backup(const std::string& db) {
    return backup.MakeBackup(cmd, archive, work, false, db).code;
  }
  // The outcome stays in last.
  int32_t Restore(const std::string& archivePath) {
    request.archivePath = archivePath;
    last = backup.RestoreBackup(cmd, ds, request);
    return last.code;
  }
  // The restore with the stand-in's faults (JSON) on, then the faults off again and the shared
  // connection, which may be the one that was dropped, opened anew.
  int32_t RestoreUnder(const std::string& faults, const std::string& archivePath) {
    Fault(faults);
    const int32_t code = Restore(archivePath);
    conn.Close();
    conn.Open();
    Fault("{}");
    return code;
  }

  TTempDir scratch;
  std::string serverDir, archive, work;
  std::unique_ptr<TStandin> standin;
  TDbConnection conn;
  TDbCommand cmd;
  TDbDataSet ds;
  TRecordingJobUi ui;
  TBackupEngine backup;
  TRestoreRequest request;
  TRestoreOutcome last;
};
