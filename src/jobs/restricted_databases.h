#pragma once
// A restore notes, beside the working folder's lock, each database it is about to switch to
// restricted-user access, and drops the note once the database is open to all users again. A
// restore killed in between leaves the note, so the next run can tell a database this tool left
// restricted from one an administrator restricted on purpose.

#include <string>
#include <vector>

#include "db/db.h"

inline constexpr const char* kRestrictionNotesName = ".krt-archive.restricted";

struct TRestrictionNote {
  std::string server;  // the server's own name (@@SERVERNAME), else the instance as typed
  std::string database;
  bool operator==(const TRestrictionNote&) const = default;
};

// Call only under the folder's lock. False when the note could not be written.
bool NoteRestriction(const std::string& folder, const TRestrictionNote& note);
bool DropRestrictionNote(const std::string& folder, const TRestrictionNote& note);

struct TRestrictionNotes {
  std::vector<TRestrictionNote> notes;
  // Why the notes were not read: the folder may be writable by the server's group, and only
  // notes this user wrote, as it writes them, are trusted. Empty when they were read or missing.
  std::string refusal;
};
TRestrictionNotes RestrictionNotes(const std::string& folder);

// The name the server gives itself (@@SERVERNAME, "HOST\\INSTANCE"): one server however the runs
// spell its address. Empty when it cannot say.
std::string ServerIdentity(TDbCommand& cmd);

// The access mode the server reports (MULTI_USER, RESTRICTED_USER, SINGLE_USER); empty when the
// database does not exist or the query failed.
std::string DatabaseUserAccess(TDbCommand& cmd, const std::string& database);
// What an administrator runs to open a database to all users again.
std::string MultiUserStatement(const std::string& database);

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
