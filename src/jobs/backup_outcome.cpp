/*
 * Turns a backup result code into the text the user is shown. BackupCodeText maps each failing
 * code to its step's message from the language store. BackupFailureText puts the general failure
 * words and the number before that message, and gives a separate notice for a leftover temporary
 * file.
 */
#include "jobs/backup_outcome.h"

#include "i18n/lang_store.h"
#include "i18n/text_ids.h"
#include "jobs/job_results.h"

std::string BackupCodeText(int32_t code) {
  using enum TBackupResult;
  // A number that is no result code matches no case and, like Ok, falls through to the empty text.
  switch (static_cast<TBackupResult>(code)) {
    case ServerOrCopyFailed:
      return LangStore().Text(TextId::BackupServerOrCopyFailed);
    case CompressedFileFailed:
      return LangStore().Text(TextId::BackupCompressedFileFailed);
    case CompressionFailed:
      return LangStore().Text(TextId::BackupCompressionFailed);
    case EncryptedFileFailed:
      return LangStore().Text(TextId::BackupEncryptedFileFailed);
    case KeyDerivationFailed:
      return LangStore().Text(TextId::BackupKeyDerivationFailed);
    case EncryptionFailed:
      return LangStore().Text(TextId::BackupEncryptionFailed);
    case ArchiveFileFailed:
      return LangStore().Text(TextId::BackupArchiveFileFailed);
    case ArchiveStartFailed:
      return LangStore().Text(TextId::BackupArchiveStartFailed);
    case ArchiveDateFailed:
      return LangStore().Text(TextId::BackupArchiveDateFailed);
    case TemporaryFileLeft:
      return LangStore().Text(TextId::BackupTemporaryFileLeft);
    case VersionsFailed:
      return LangStore().Text(TextId::BackupVersionsFailed);
    case PasswordOrDataFailed:
      return LangStore().Text(TextId::BackupPasswordOrDataFailed);
    case DatabaseNameTooLong:
      return LangStore().Text(TextId::BackupDatabaseNameTooLong);
    case Ok:
      break;
  }
  return std::string();
}

std::string BackupFailureText(int32_t code) {
  if (code == Code(TBackupResult::Ok)) return std::string();
  // The archive was made; only a temporary file stayed behind. Not a failure, but the user
  // should know, since that file may hold the database unencrypted.
  if (code == Code(TBackupResult::TemporaryFileLeft))
    return LangStore().Text(TextId::BackupTemporaryFileLeft) + " (" +
           LangStore().Text(TextId::ErrorCodeWords) + " 10)";
  // A code with no step text, such as -1, ends at its number; any other failure gets ": " and the
  // step's message after the number.
  std::string text = LangStore().Text(TextId::BackupFailed) + " " + std::to_string(code);
  const std::string step = BackupCodeText(code);
  if (!step.empty()) text += ": " + step;
  return text;
}
