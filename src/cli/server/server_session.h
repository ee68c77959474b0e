#pragma once

#include <optional>
#include <string>

#include "cli/report/run.h"
#include "cli/server/server_login.h"
#include "db/db.h"

// A server command's connection to its target, with the command and the data set on it.
struct TServerSession {
  TDbConnection conn;
  TDbCommand cmd;
  TDbDataSet ds;

  TServerSession();
  // Opens the target as OpenTarget does. On failure it reports the cause and gives the exit
  // code: kExitConnect when the server or the file cannot be reached or refuses the login,
  // kExitUsage when the login's password cannot be read.
  std::optional<int> Open(TRun& run, const TDatabaseTarget& target,
                          const std::string& defaultDatabase);
};
