// The catalogue built into the program.
#include <string>

#include "i18n/lang_catalogue.h"
#include "i18n/lang_resource.h"
#include "i18n/lang_store.h"
#include "i18n/locale_services.h"

bool TLangStore::LoadFromRes(int32_t resourceID) {
  const auto data = FindCatalogueResource(resourceID);
  if (!data) throw TCatalogueError("resource " + std::to_string(resourceID) + " not found");
  ReadBinaryCatalogue(*this, *data, SystemAnsiCodePage());
  return true;
}

void TLangStore::StartUp() {
  // A missing resource throws out of StartUp. The allowed list is then rebuilt from the loaded
  // texts alone, so the chosen language has texts unless AutoChooseLanguage falls back to
  // kFallbackLCID.
  LoadFromRes(4000);
  AllowedLCIDs.clear();
  AddAllToAllowedLanguages();
  GenerateLangList();
  CurrentLCID = AutoChooseLanguageByGroup();
  if (CurrentLCID == 0) CurrentLCID = AutoChooseLanguage();
}
