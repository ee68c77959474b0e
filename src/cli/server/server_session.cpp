#include "cli/server/server_session.h"

TServerSession::TServerSession() {
  cmd.SetConnection(&conn);
  ds.SetConnection(&conn);
}

std::optional<int> TServerSession::Open(TRun& run, const TDatabaseTarget& target,
                                        const std::string& defaultDatabase) {
  try {
    // A stop while the login waits ends the run at once, not at the login's time limit.
    OpenTarget(conn, target, defaultDatabase, [&run] { return run.Stopped(); });
    // Never silently in clear: the run's warnings reach stderr, --json and the run record.
    if (conn.Encryption() == TServerEncryption::NotSupported)
      run.Warn("the connection to " + TargetText(target) +
               " is not encrypted: the server offers no encryption, so the login and the data "
               "travel in clear");
    return std::nullopt;
  } catch (const TConnectError& e) {
    return run.Fail(kExitConnect, e.what());
  } catch (const TPasswordError& e) {
    return run.Fail(kExitUsage, e.what());
  } catch (const TLoginAbandoned&) {
    run.EndStopped("while logging in to " + TargetText(target) + "; nothing was changed");
  }
}
