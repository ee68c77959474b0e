#include "cli/server/server_session.h"

TServerSession::TServerSession() {
  cmd.SetConnection(&conn);
  ds.SetConnection(&conn);
}

std::optional<int> TServerSession::Open(TRun& run, const TDatabaseTarget& target,
                                        const std::string& defaultDatabase) {
  try {
    OpenTarget(conn, target, defaultDatabase);
    return std::nullopt;
  } catch (const TConnectError& e) {
    return run.Fail(kExitConnect, e.what());
  } catch (const TPasswordError& e) {
    return run.Fail(kExitUsage, e.what());
  }
}
