/*
 * Turns a restore's result code into the text the user sees, with every phrase taken from the
 * language store. RestoreCodeText gives a code its own text, and RestoreOutcomeText builds the
 * whole message from that text. The message is success, success with code 10 appended, or the
 * failure text with the number and the code's text, followed by what the aftermath leaves for the
 * user to do.
 */
#include "jobs/restore_messages.h"

#include "i18n/lang_store.h"
#include "i18n/text_ids.h"

std::string RestoreCodeText(int32_t code) {
  using enum TRestoreResult;
  // A value that matches no case leaves the switch and gets the empty string below.
  switch (static_cast<TRestoreResult>(code)) {
    case ArchiveUnreadable:
      return LangStore().Text(TextId::RestoreArchiveUnreadable);
    case DecryptionFailed:
      return LangStore().Text(TextId::RestoreDecryptionFailed);
    case DecompressionFailed:
      return LangStore().Text(TextId::RestoreDecompressionFailed);
    case StatementFailed:
      return LangStore().Text(TextId::RestoreStatementFailed);
    case WrongPassword:
      return LangStore().Text(TextId::RestoreWrongPassword);
    case WrongPasswordFormat2:
      return LangStore().Text(TextId::RestoreWrongPasswordFormat2);
    case NotAnArchiveOfThisKind:
      return LangStore().Text(TextId::NotAnArchiveOfThisKind);
    case NoAccessDatabase:
      return LangStore().Text(TextId::RestoreNoAccessDatabase);
    case AccessArchiveOnSqlServer:
      return LangStore().Text(TextId::RestoreAccessArchiveOnSqlServer);
    case AccessFileNotReplaced:
      return LangStore().Text(TextId::RestoreAccessFileNotReplaced);
    case EmptyFileList:
      return LangStore().Text(TextId::RestoreEmptyFileList);
    case NoLogicalFile:
      return LangStore().Text(TextId::RestoreNoLogicalFile);
    case NoMatchingFiles:
      return LangStore().Text(TextId::RestoreNoMatchingFiles);
    case DatabaseCheckFailed:
      return LangStore().Text(TextId::RestoreDatabaseCheckFailed);
    // These two codes have no text of their own and get the empty string.
    case Ok:
    case TemporaryFileLeft:
      break;
  }
  return std::string();
}

std::string RestoreOutcomeText(int32_t code, const TRestoreAftermath& aftermath) {
  std::string text;
  if (code == Code(TRestoreResult::Ok)) {
    text = LangStore().Text(TextId::RestoreSucceeded);
  } else if (code == Code(TRestoreResult::TemporaryFileLeft)) {
    // Code 10 still counts as success, but the code is shown so the user can tell it from a plain
    // success.
    text = LangStore().Text(TextId::RestoreSucceeded) + " (" +
           LangStore().Text(TextId::ErrorCodeWords) + " 10)";
  } else {
    // The same form as a failed backup's: "Error code N: " and the code's text.
    text = LangStore().Text(TextId::RestoreFailed) + " " + std::to_string(code);
    // For code 13 the message is the failure text, then " 13", then ": " and the code's text. A
    // code with no text ends at the number.
    if (const std::string step = RestoreCodeText(code); !step.empty()) text += ": " + step;
  }
  // Gives the exact statement that reopens the database, so the user can run it as written.
  if (!aftermath.restrictedDatabase.empty())
    text += "\n\n" + LangStore().Text(TextId::RestoreDatabaseLeftRestricted) + "\nALTER DATABASE " +
            QuoteIdentifier(aftermath.restrictedDatabase) + " SET MULTI_USER";
  // The dump's path is shown so the user can find the file that was kept.
  if (!aftermath.keptDump.empty())
    text += "\n\n" + LangStore().Text(TextId::RestoreAccessFileKept) + "\n" + aftermath.keptDump;
  return text;
}
