/*
 * Shared helpers for the language store tests: AddText appends a text item whose two code pages
 * both say UTF-8, and returns the stored record for further changes.
 */
#pragma once
// Small helpers shared by the language store tests.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "i18n/lang_store.h"
#include "temp_folder.h"
#include "test_locale.h"

inline TLangItemRecord& AddText(TLangStore& store, uint32_t id, uint32_t lcid,
                                const std::string& utf8) {
  auto item = std::make_unique<TLangItemRecord>();
  item->ItemID = id;
  item->ItemLCID = lcid;
  item->ItemAnsiCP = 65001;
  item->TextCodePage = 65001;
  item->LocalText = utf8;
  store.Items.push_back(std::move(item));
  return *store.Items.back();
}
