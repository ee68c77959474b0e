#pragma once
// The settings file AppName + ".ini" in the settings folder (file_places.h), section "Main". A
// missing file or key, or a value that is not a whole number where one is wanted, reads as the
// default; a failing write is ignored.

#include <string>

#include "session/working_state.h"

inline const std::string kDefaultSqlServer = "(local)\\KERVOLUNDV";
inline const std::string kDefaultAccessFile = "c:\\Program Files\\VESK\\KERVOLUND Vindle\\db.mdb";

class TSettingsFile {
 public:
  // The file in the settings folder; no file (every key reads as its default, nothing is
  // written) when an installed program runs for an account without a home folder.
  TSettingsFile();
  explicit TSettingsFile(std::string path) : path_(std::move(path)) {}
  const std::string& FileName() const { return path_; }

  TDbKind DataBaseType() const;
  std::string DataBaseServer() const;
  std::string DataBaseServerAccess() const;
  int DataBaseUpdateNoRestrictedUser() const;
  int BakSave() const;

  void WriteDataBaseType(TDbKind kind);
  void WriteDataBaseServerAccess(const std::string& path);

  // serverOrFile for a database kind as the settings give it (no completion): the instance for 1,
  // the Access file for 2, empty otherwise.
  std::string ServerTextFor(TDbKind kind) const;

  // What the configuration window takes from the file when it is created: dbType, the two
  // flags and the completed serverOrFile.
  void Load(TWorkingState& w) const;

 private:
  std::string path_;
};

// Completion of serverOrFile: empty becomes the default instance; a text ending in ")" gets the
// default instance name appended ("(local)" -> "(local)\KERVOLUNDV").
std::string CompleteServerText(const std::string& text);
