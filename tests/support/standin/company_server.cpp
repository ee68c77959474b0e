#include "company_server.h"

#include <fstream>

#include "db/db.h"
#include "jobs/backup.h"
#include "session/connection.h"
#include "session/working_state.h"

ConfigServer::ConfigServer(const std::vector<SeedDatabase>& databases) : dir_("krt-config") {
  standin_ = std::make_unique<TStandin>(dir_ / "data");
  UseTestDeployment(standin_->ServerText(), kUser, kPassword);
  for (const SeedDatabase& db : databases) {
    const std::string q = QuoteIdentifier(db.name);
    Run("CREATE DATABASE " + q);
    // The settings table is made only when there are rows for it; the versions table is made
    // whenever the optional is set, even when it holds no rows.
    if (!db.settings.empty()) {
      Run("CREATE TABLE " + q +
          ".dbo.xec0fb39b7ee4f593 (xb328303928dee78d NVARCHAR(100), xfa550e76e8e12ec8 "
          "NVARCHAR(400))");
      for (const auto& [key, value] : db.settings)
        Run("INSERT INTO " + q + ".dbo.xec0fb39b7ee4f593 VALUES (" + QuoteString(key) + ", " +
            QuoteString(value) + ")");
    }
    if (db.versions) {
      Run("CREATE TABLE " + q + ".dbo.Versions (ID INT, Version NVARCHAR(50))");
      for (const auto& [id, text] : *db.versions)
        Run("INSERT INTO " + q + ".dbo.Versions VALUES (" + std::to_string(id) + ", " +
            QuoteString(text) + ")");
    }
  }
}

// Each call logs in again with the fixed test login, so statements share no session state.
void ConfigServer::Run(const std::string& sql) {
  TDbConnection c;
  c.SetConnectionString("Provider=SQLOLEDB.1;User ID=" + std::string(kUser) +
                        ";Password=" + kPassword + ";Data Source=" + standin_->ServerText());
  c.Open();
  TDbCommand cmd;
  cmd.SetConnection(&c);
  cmd.SetCommandText(sql);
  cmd.Execute();
}

// The fault file is replaced on each call, so only the latest count is armed.
void RefuseNextLogins(ConfigServer& server, int times) {
  std::ofstream(server.Standin().DataDir() + "/standin-faults.json")
      << "{\"login\": {\"mode\": \"error\", \"times\": " << times << "}}";
}

void ResetWorkingState() {
  TWorkingState& w = Work();
  if (w.dbConnection) {
    // Errors from dropping a stale connection are swallowed, so the reset always runs to the end.
    try {
      DropConnection(w);
    } catch (...) {
    }
  }
  w.dbConnection.reset();
  // The command and data set are detached before the connection they point at is discarded.
  w.dbCommand.SetConnection(nullptr);
  w.dbDataSet.SetConnection(nullptr);
  w.dbDataSet.Close();
  w.backupEngine.reset();
  w.dbType = TDbKind::SqlServer;
  w.productDatabaseName = "vindle";
  w.connectionStringVersion = 1;
  w.setRestrictedUser = true;
  w.keepRestoreDump = false;
  w.serverOrFile.clear();
  w.sqlLogin.clear();
  w.sqlPassword.clear();
  w.serverIsLocal = true;
  w.serverTrustedUnchecked = false;
  w.useBuiltInConnectionStrings = true;
  w.baseVersion.clear();
}
