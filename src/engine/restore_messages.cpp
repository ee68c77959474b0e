/*
 * Turns a restore result code into the text shown to the user, with every phrase taken from
 * LangStore. RestoreCodeText supplies the detail for one code. RestoreOutcomeText puts together
 * the whole message: the code, that detail, and up to two extra paragraphs built from the
 * TRestoreAftermath.
 */
#include "restore_messages.h"

#include "lang_store.h"

// Any code not listed gives an empty string, so the outcome message then ends with the bare
// number.
std::string RestoreCodeText(int32_t code) {
  switch (code) {
    case 21:
      return LangStore().Text(1272335661);
    case 22:
      return LangStore().Text(150234996);
    case 23:
      return LangStore().Text(1594036323);
    case 24:
      return LangStore().Text(589424570);
    case 25:
      return LangStore().Text(1577397198);
    case 251:
      return LangStore().Text(670543075);
    case 26:
      return LangStore().Text(1532301397);
    case 27:
      return LangStore().Text(1677833932);
    case 271:
      return LangStore().Text(456850415);
    case 52:
      return LangStore().Text(736763072);
    case 280:
      return LangStore().Text(972632122);
    case 281:
      return LangStore().Text(368548793);
    case 282:
      return LangStore().Text(1740043040);
    case 283:
      return LangStore().Text(254895038);
    default:
      return std::string();
  }
}

std::string RestoreOutcomeText(int32_t code, const TRestoreAftermath& aftermath) {
  if (code == 0) return LangStore().Text(2097634829);
  // Code 10 gets the same text as code 0, with the number added after it.
  if (code == 10) return LangStore().Text(2097634829) + " (error code 10)";
  std::string text =
      LangStore().Text(1066367304) + " " + std::to_string(code) + " " + RestoreCodeText(code);
  // Each extra section is added only when its field is non-empty, after a blank line. The database
  // name goes through QuoteIdentifier before it is placed in the statement text.
  if (!aftermath.restrictedDatabase.empty())
    text += "\n\n" + LangStore().Text(1830462117) + "\nALTER DATABASE " +
            QuoteIdentifier(aftermath.restrictedDatabase) + " SET MULTI_USER";
  if (!aftermath.keptDump.empty())
    text += "\n\n" + LangStore().Text(1830462118) + "\n" + aftermath.keptDump;
  return text;
}
