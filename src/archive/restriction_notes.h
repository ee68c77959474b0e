#pragma once
// A restore notes, beside the working folder's lock, each database it is about to switch to
// restricted-user access, and drops the note once the database is open to all users again. A
// restore killed in between leaves the note, so the next run can tell a database this tool left
// restricted from one an administrator restricted on purpose.

#include <string>
#include <vector>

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

// What an administrator runs to open a database to all users again.
std::string MultiUserStatement(const std::string& database);
