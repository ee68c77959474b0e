#include <exception>

#include "common/platform.h"
#include "common/trace.h"
#include "jobs/backup.h"

namespace {

constexpr const char* kSettingsQuery = "select * from xec0fb39b7ee4f593 where xb328303928dee78d=";
constexpr const char* kValueColumn = "xfa550e76e8e12ec8";

// A plain '...' literal with quotes doubled: the same statements serve the Access driver, which
// knows no N'...' literals. The keys are ASCII.
std::string Literal(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// Value of one settings row; a key without a row gives the empty text and `found` false.
std::string ReadSetting(TDbCommand& cmd, TDbDataSet& ds, const std::string& key,
                        bool* found = nullptr) {
  ds.Close();
  cmd.SetCommandText(kSettingsQuery + Literal(key));
  ds.Attach(cmd.Execute());
  if (found) *found = ds.RecordCount() > 0;
  if (ds.RecordCount() == 0) return std::string();
  ds.First();
  return ds.FieldByName(kValueColumn).AsString();
}

}  // namespace

int32_t TBackupEngine::GetBackupSettings(TDbCommand& cmd, TDbDataSet& ds) {
  try {
    // A computer may have an archive folder of its own; the general row serves the others.
    bool found = false;
    std::string folder = ReadSetting(cmd, ds, "katalog_archiwum" + ComputerName(), &found);
    if (!found) folder = ReadSetting(cmd, ds, "katalog_archiwum");
    backupSettings.archiveFolder = folder;
    backupSettings.workingFolder = ReadSetting(cmd, ds, "folder_roboczy");
  } catch (const std::exception& e) {
    Trace("settings", "reading the folders failed: " + ErrorTraceText(e));
    return 1;
  }
  try {
    backupSettings.passwordBlockHex = ReadSetting(cmd, ds, "encrypted_backup_pwd_v2");
  } catch (const std::exception& e) {
    Trace("settings", "reading the password block failed: " + ErrorTraceText(e));
    return 2;
  }
  return backupSettings.passwordBlockHex.empty() ? 2 : 0;
}
