#include <exception>

#include "common/platform.h"
#include "common/trace.h"
#include "db/product_schema.h"
#include "jobs/backup.h"

namespace {

// Value of one settings row; a key without a row gives the empty text and `found` false.
std::string ReadSetting(TDbCommand& cmd, TDbDataSet& ds, const std::string& key,
                        bool* found = nullptr) {
  ds.Close();
  cmd.SetCommandText(SettingRowQuery(key));
  ds.Attach(cmd.Execute());
  if (found) *found = ds.RecordCount() > 0;
  if (ds.RecordCount() == 0) return std::string();
  ds.First();
  return ds.FieldByName(kSettingsValueColumn).AsString();
}

}  // namespace

TBackupSettingsRead TBackupEngine::GetBackupSettings(TDbCommand& cmd, TDbDataSet& ds) {
  try {
    // A computer may have an archive folder of its own; the general row serves the others.
    bool found = false;
    std::string folder = ReadSetting(cmd, ds, "katalog_archiwum" + ComputerName(), &found);
    if (!found) folder = ReadSetting(cmd, ds, "katalog_archiwum");
    backupSettings.archiveFolder = folder;
    backupSettings.workingFolder = ReadSetting(cmd, ds, "folder_roboczy");
  } catch (const std::exception& e) {
    const std::string reason = ErrorTraceText(e);
    Trace("settings", "reading the folders failed: " + reason);
    return {TBackupSettingsOutcome::FoldersUnreadable, reason};
  }
  try {
    backupSettings.passwordBlockHex = ReadSetting(cmd, ds, "encrypted_backup_pwd_v2");
  } catch (const std::exception& e) {
    const std::string reason = ErrorTraceText(e);
    Trace("settings", "reading the password block failed: " + reason);
    return {TBackupSettingsOutcome::NoPasswordBlock, reason};
  }
  if (backupSettings.passwordBlockHex.empty()) return {TBackupSettingsOutcome::NoPasswordBlock, {}};
  return {};
}
