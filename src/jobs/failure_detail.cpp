/*
 * Builds the cause line under a failed job's message: a file step in words with its path and
 * reason, or a server error.
 */
#include "jobs/failure_detail.h"

#include "db/db.h"
#include "i18n/lang_store.h"
#include "i18n/text_ids.h"

std::string FileStepDetail(TFileStep step, const std::string& path, const std::string& why) {
  uint32_t word = TextId::OpeningWord;
  switch (step) {
    case TFileStep::Opening:
      break;
    case TFileStep::Creating:
      word = TextId::CreatingWord;
      break;
    case TFileStep::Reading:
      word = TextId::ReadingWord;
      break;
    case TFileStep::Writing:
      word = TextId::WritingWord;
      break;
  }
  return LangStore().Text(word) + " " + path + ": " + why;
}

std::string ServerErrorDetail(const std::exception& e) {
  // The native number is shown only when the error is a TDbError whose number is not 0; every
  // other exception gives its text alone.
  if (const auto* db = dynamic_cast<const TDbError*>(&e); db && db->NativeError() != 0)
    return LangStore().Text(TextId::ServerErrorWord) + " " + std::to_string(db->NativeError()) +
           ": " + e.what();
  return e.what();
}
