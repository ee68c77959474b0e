#pragma once
// What a restore does around the restricted-user access it switches a database to: the notes of
// archive/restriction_notes.h, and the statements that read and end the restriction.

#include <string>
#include <vector>

#include "archive/restriction_notes.h"
#include "db/db.h"

// The name the server gives itself (@@SERVERNAME, "HOST\\INSTANCE"): one server however the runs
// spell its address. Empty when it cannot say.
std::string ServerIdentity(TDbCommand& cmd);

// The access mode the server reports (MULTI_USER, RESTRICTED_USER, SINGLE_USER); empty when the
// database does not exist or the query failed.
std::string DatabaseUserAccess(TDbCommand& cmd, const std::string& database);

struct TRestrictedDatabases {
  std::vector<std::string> reopened;     // left restricted by an interrupted restore, open again
  std::vector<std::string> notReopened;  // the same, but switching to MULTI_USER failed
  std::vector<std::string> byOthers;     // restricted without a note of this tool
  std::string notesRefused;              // why the notes were not read; see TRestrictionNotes
};

// Under the lock of folder: opens to all users again the databases of the server cmd is
// connected to (by its own name, or by server as typed for notes written without it) that a
// note says a restore left restricted, drops notes of databases that are open, and reports the
// databases of alsoCheck that are restricted without a note.
TRestrictedDatabases ReopenRestrictedDatabases(TDbCommand& cmd, const std::string& folder,
                                               const std::string& server,
                                               const std::vector<std::string>& alsoCheck);
