#include "archive/restriction_notes.h"

#include <algorithm>
#include <sstream>

#include "common/os/file_operations.h"
#include "common/platform.h"
#include "common/small_file.h"
#include "common/sql_text.h"

namespace {

// A few notes of a few names each; far more is no file this program wrote.
constexpr size_t kMaxNotesBytes = 64 * 1024;

std::string NotesPath(const std::string& folder) {
  return IncludeTrailingPathDelimiter(folder) + kRestrictionNotesName;
}

// One note a line: server, a tab, database. Names never hold control characters.
bool Writable(const TRestrictionNote& note) {
  for (const std::string* text : {&note.server, &note.database})
    for (char c : *text)
      if (static_cast<unsigned char>(c) < 0x20) return false;
  return true;
}

// Replaces the notes whole, so that a crash leaves the old list or the new one.
bool WriteNotes(const std::string& folder, const std::vector<TRestrictionNote>& notes) {
  namespace fsys = file_system;
  const std::string path = NotesPath(folder);
  if (notes.empty()) return fsys::RemoveName(path);
  std::string text;
  for (const auto& n : notes) text += n.server + "\t" + n.database + "\n";
  const std::string temp = path + ".new";
  fsys::RemoveName(temp);  // an earlier run's, under the same lock
  const fsys::TNativeFile file = fsys::CreateExclusive(temp, fsys::TNewFileAccess::OwnerOnly);
  if (file == fsys::kNoFile) return false;
  bool ok = fsys::WriteAll(file, text.data(), text.size());
  ok = fsys::SyncFile(file) && ok;
  ok = fsys::CloseFile(file) && ok;
  if (!ok || !fsys::ReplaceFile(temp, path)) {
    fsys::RemoveName(temp);
    return false;
  }
  return true;
}

}  // namespace

TRestrictionNotes RestrictionNotes(const std::string& folder) {
  TRestrictionNotes read;
  const TSmallFileRead file =
      ReadSmallFile(NotesPath(folder), kMaxNotesBytes, TFileTrust::OwnPrivate);
  read.refusal = file.refusal;
  if (!file.text) return read;
  std::istringstream lines(*file.text);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos || tab == 0 || tab + 1 == line.size()) continue;
    TRestrictionNote note{line.substr(0, tab), line.substr(tab + 1)};
    if (std::find(read.notes.begin(), read.notes.end(), note) == read.notes.end())
      read.notes.push_back(note);
  }
  return read;
}

// A file that was refused is replaced by the notes this run writes.
bool NoteRestriction(const std::string& folder, const TRestrictionNote& note) {
  if (!Writable(note)) return false;
  std::vector<TRestrictionNote> notes = RestrictionNotes(folder).notes;
  if (std::find(notes.begin(), notes.end(), note) != notes.end()) return true;
  notes.push_back(note);
  return WriteNotes(folder, notes);
}

bool DropRestrictionNote(const std::string& folder, const TRestrictionNote& note) {
  std::vector<TRestrictionNote> notes = RestrictionNotes(folder).notes;
  const auto end = std::remove(notes.begin(), notes.end(), note);
  if (end == notes.end()) return true;
  notes.erase(end, notes.end());
  return WriteNotes(folder, notes);
}

std::string MultiUserStatement(const std::string& database) {
  return "ALTER DATABASE " + QuoteIdentifier(database) + " SET MULTI_USER";
}
