#include "backup_outcome.h"

#include "lang_store.h"

std::string BackupCodeText(int32_t code) {
  switch (code) {
    case 1:
      return LangStore().Text(1903440111);
    case 2:
      return LangStore().Text(1903440112);
    case 3:
      return LangStore().Text(1903440113);
    case 4:
      return LangStore().Text(1903440114);
    case 5:
      return LangStore().Text(1903440115);
    case 6:
      return LangStore().Text(1903440116);
    case 7:
      return LangStore().Text(1903440117);
    case 8:
      return LangStore().Text(1903440118);
    case 9:
      return LangStore().Text(1903440119);
    case 10:
      return LangStore().Text(1903440120);
    case 11:
      return LangStore().Text(1903440121);
    case 12:
      return LangStore().Text(1903440122);
    case 13:
      return LangStore().Text(1903440123);
    default:
      return std::string();
  }
}

std::string BackupFailureText(int32_t code) {
  if (code == 0) return std::string();
  // The archive was made; only a temporary file stayed behind. Not a failure, but the user
  // should know, since that file may hold the database unencrypted.
  if (code == 10) return LangStore().Text(1903440120) + " (error code 10)";
  std::string text = LangStore().Text(1903440101) + " " + std::to_string(code);
  const std::string step = BackupCodeText(code);
  if (!step.empty()) text += ": " + step;
  return text;
}
