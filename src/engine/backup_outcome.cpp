/*
 * Turns a job's result code into the text shown to the user. BackupCodeText maps codes 1 to 13 to
 * the localized text of the step that failed. BackupFailureText builds the whole message: nothing
 * for 0, a notice for 10, and otherwise the general failure text with the code and, when known,
 * the step text.
 */
#include "backup_outcome.h"

#include "lang_store.h"
#include "text_ids.h"

std::string BackupCodeText(int32_t code) {
  switch (code) {
    case 1:
      return LangStore().Text(TextId::BackupServerOrCopyFailed);
    case 2:
      return LangStore().Text(TextId::BackupCompressedFileFailed);
    case 3:
      return LangStore().Text(TextId::BackupCompressionFailed);
    case 4:
      return LangStore().Text(TextId::BackupEncryptedFileFailed);
    case 5:
      return LangStore().Text(TextId::BackupKeyDerivationFailed);
    case 6:
      return LangStore().Text(TextId::BackupEncryptionFailed);
    case 7:
      return LangStore().Text(TextId::BackupArchiveFileFailed);
    case 8:
      return LangStore().Text(TextId::BackupArchiveStartFailed);
    case 9:
      return LangStore().Text(TextId::BackupArchiveDateFailed);
    case 10:
      return LangStore().Text(TextId::BackupTemporaryFileLeft);
    case 11:
      return LangStore().Text(TextId::BackupVersionsFailed);
    case 12:
      return LangStore().Text(TextId::BackupPasswordOrDataFailed);
    case 13:
      return LangStore().Text(TextId::BackupDatabaseNameTooLong);
    // Any other code has no step text, so BackupFailureText shows only the number.
    default:
      return std::string();
  }
}

std::string BackupFailureText(int32_t code) {
  if (code == 0) return std::string();
  // The archive was made; only a temporary file stayed behind. Not a failure, but the user
  // should know, since that file may hold the database unencrypted.
  if (code == 10) return LangStore().Text(TextId::BackupTemporaryFileLeft) + " (error code 10)";
  // Code 7 gives the failure text, " 7: " and the archive-file text; code 99 gives the failure
  // text and " 99".
  std::string text = LangStore().Text(TextId::BackupFailed) + " " + std::to_string(code);
  const std::string step = BackupCodeText(code);
  if (!step.empty()) text += ": " + step;
  return text;
}
