#pragma once
// Inside of TDbConnection: the ODBC handles and what the connection remembers between opens.

#include <atomic>
#include <mutex>
#include <string>

#include "db/connection_string.h"
#include "db/db.h"
#include "db/odbc_handle.h"

struct TDbConnection::Impl {
  std::mutex mutex;  // one statement at a time, whichever thread runs it
  std::string oleDb;
  std::string defaultDatabase;
  int commandTimeout = 30;
  std::atomic<bool> connected{false};
  TDbKind kind = TDbKind::SqlServer;
  TServerEncryption encryption = TServerEncryption::Unknown;
  TOdbcHandle env;
  TOdbcHandle dbc;
  std::string linkDir;  // private folder of the link to an Access file with an awkward path

  void Disconnect();
  void RemoveLink();
  // Caller holds mutex.
  std::shared_ptr<TDbRows> RunLocked(const std::string& sql, int timeoutSeconds,
                                     std::vector<std::string>* messages,
                                     const TStatementWatch* watch = nullptr);
};
