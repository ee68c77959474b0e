/*
 * Reads and ends the restricted-user mode a restore sets, using the connection of the command
 * passed in. DatabaseUserAccess and ServerIdentity each run one query and return empty on a
 * failure or on an answer that is not a single row; errors are traced, not raised.
 * ReopenRestrictedDatabases matches a folder's notes to this server, switches any database still
 * restricted back to MULTI_USER and drops its note once it is open. It then checks further names
 * for restrictions that no note explains.
 */
#include "jobs/restricted_databases.h"

#include <algorithm>

#include "common/trace.h"

std::string DatabaseUserAccess(TDbCommand& cmd, const std::string& database) {
  try {
    cmd.SetCommandText("SELECT user_access_desc FROM sys.databases WHERE name = " +
                       QuoteString(database));
    const auto rows = cmd.Execute();
    // Zero rows means there is no such database. Both cases return empty, which callers read as
    // unknown.
    if (!rows || rows->rows.size() != 1 || rows->rows[0].empty()) return {};
    // A null value also becomes empty.
    return rows->rows[0][0].value_or("");
  } catch (const std::exception& e) {
    Trace("restricted", "reading the access mode of " + database + " failed: " + ErrorTraceText(e));
    return {};
  }
}

std::string ServerIdentity(TDbCommand& cmd) {
  try {
    cmd.SetCommandText("SELECT @@SERVERNAME AS name");
    const auto rows = cmd.Execute();
    if (!rows || rows->rows.size() != 1 || rows->rows[0].empty()) return {};
    return rows->rows[0][0].value_or("");
  } catch (const std::exception& e) {
    Trace("restricted", "the server's own name could not be read: " + ErrorTraceText(e));
    return {};
  }
}

TRestrictedDatabases ReopenRestrictedDatabases(TDbCommand& cmd, const std::string& folder,
                                               const std::string& server,
                                               const std::vector<std::string>& alsoCheck) {
  TRestrictedDatabases result;
  std::vector<std::string> noted;
  const TRestrictionNotes notes = RestrictionNotes(folder);
  result.notesRefused = notes.refusal;
  // The server is asked its name only when there are notes to match.
  const std::string identity = notes.notes.empty() ? "" : ServerIdentity(cmd);
  for (const auto& note : notes.notes) {
    // A note written with the address as typed and one written with the server's own name both
    // match. When the identity is empty, only the typed form can match.
    if (note.server != server && (identity.empty() || note.server != identity)) continue;
    noted.push_back(note.database);
    const std::string access = DatabaseUserAccess(cmd, note.database);
    if (access.empty()) continue;  // gone, or the server cannot say: the note stays
    // A mode such as SINGLE_USER is reported as set by others, and its note is kept.
    if (access != "MULTI_USER" && access != "RESTRICTED_USER") {
      // Not the mode a restore sets: someone else has changed it since.
      result.byOthers.push_back(note.database);
      continue;
    }
    // A database already in MULTI_USER skips the switch and goes straight to dropping its note.
    if (access == "RESTRICTED_USER") {
      try {
        cmd.SetCommandText(MultiUserStatement(note.database));
        cmd.Execute();
      } catch (const std::exception& e) {
        Trace("restricted", "reopening " + note.database + " failed: " + ErrorTraceText(e));
        result.notReopened.push_back(note.database);
        // The note is kept so that a later run tries the switch again.
        continue;
      }
      result.reopened.push_back(note.database);
    }
    if (!DropRestrictionNote(folder, note))
      Trace("restricted", "cannot drop the note of " + note.database + " in " + folder);
  }
  for (const auto& database : alsoCheck) {
    // A name that a note already covers, or that is already reported, is not queried a second
    // time.
    if (std::find(noted.begin(), noted.end(), database) != noted.end()) continue;
    if (std::find(result.byOthers.begin(), result.byOthers.end(), database) !=
        result.byOthers.end())
      continue;
    const std::string access = DatabaseUserAccess(cmd, database);
    // An empty answer means the mode is unknown, so the database is not reported.
    if (!access.empty() && access != "MULTI_USER") result.byOthers.push_back(database);
  }
  return result;
}
