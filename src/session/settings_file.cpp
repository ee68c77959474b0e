/*
 * Reads and writes keys of the settings file, opening the ini file anew for each read or write.
 * Load copies the file's choices into the working state, and CompleteServerText fills in the
 * default instance.
 */
#include "session/settings_file.h"

#include "common/file_places.h"
#include "common/ini_file.h"
#include "common/platform.h"
#include "common/trace.h"

namespace {
const std::string kSection = "Main";
}

TSettingsFile::TSettingsFile() {
  const std::string dir = SettingsDir();
  // An empty settings folder leaves path_ empty, which is the no-file case the header describes.
  if (!dir.empty()) path_ = dir + AppName + ".ini";
}

TDbKind TSettingsFile::DataBaseType() const {
  // The stored integer is cast without a range check. A kind other than the two known ones makes
  // ServerTextFor return empty text.
  return static_cast<TDbKind>(TIniFile(path_).ReadInteger(kSection, "DataBaseType", 1));
}

std::string TSettingsFile::DataBaseServer() const {
  return TIniFile(path_).ReadString(kSection, "DataBaseServer", kDefaultSqlServer);
}

std::string TSettingsFile::DataBaseServerAccess() const {
  return TIniFile(path_).ReadString(kSection, "DataBaseServerAccess", kDefaultAccessFile);
}

int TSettingsFile::DataBaseUpdateNoRestrictedUser() const {
  return TIniFile(path_).ReadInteger(kSection, "DataBaseUpdateNoRestrictedUser", 0);
}

int TSettingsFile::BakSave() const { return TIniFile(path_).ReadInteger(kSection, "BakSave", 0); }

void TSettingsFile::WriteDataBaseType(TDbKind kind) {
  // Without a settings folder the write is skipped and only traced.
  if (!PrepareSettingsFolder(path_)) {
    Trace("settings", "DataBaseType not written: no settings folder for " + path_);
    return;
  }
  TIniFile ini(path_);
  // The value in memory counts anyway.
  if (!ini.WriteInteger(kSection, "DataBaseType", Code(kind)))
    Trace("settings", "cannot write DataBaseType to " + path_);
}

void TSettingsFile::WriteDataBaseServerAccess(const std::string& path) {
  // A line break would end the value and start lines of its own: pasted text could set other
  // keys. No file path has one, so such a write fails like any other.
  if (path.find_first_of("\r\n") != std::string::npos) {
    Trace("settings", "DataBaseServerAccess not written: the path has a line break");
    return;
  }
  if (!PrepareSettingsFolder(path_)) {
    Trace("settings", "DataBaseServerAccess not written: no settings folder for " + path_);
    return;
  }
  TIniFile ini(path_);
  if (!ini.WriteString(kSection, "DataBaseServerAccess", path))
    Trace("settings", "cannot write DataBaseServerAccess to " + path_);
}

std::string TSettingsFile::ServerTextFor(TDbKind kind) const {
  if (kind == TDbKind::SqlServer) return DataBaseServer();
  if (kind == TDbKind::Access) return DataBaseServerAccess();
  return {};
}

void TSettingsFile::Load(TWorkingState& w) const {
  // The restricted user is set unless the value is exactly 1, and the dump is kept only when
  // BakSave is exactly 1.
  w.setRestrictedUser = DataBaseUpdateNoRestrictedUser() != 1;
  w.keepRestoreDump = BakSave() == 1;
  w.dbType = DataBaseType();
  w.serverOrFile = CompleteServerText(ServerTextFor(w.dbType));
}

std::string CompleteServerText(const std::string& text) {
  if (text.empty()) return kDefaultSqlServer;
  // Only a trailing ")" triggers completion: "(local)" gains the default instance name, while
  // "SRV" and "SRV\X" stay as they are.
  if (text.back() == ')') return text + "\\KERVOLUNDV";
  return text;
}
