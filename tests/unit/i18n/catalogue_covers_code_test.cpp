// Every text the code asks for, by a named constant of text_ids.h or as
// LangStore().Text(<number>), must exist in English and Polish in the catalogue built into the
// program.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "i18n/lang_store.h"
#include "test_files.h"

namespace {

// Name and number of every constant of the text ID header, as the compiler sees them.
std::map<std::string, uint32_t> NamedTextIDs() {
  std::map<std::string, uint32_t> ids;
  const std::string text = ReadFileBytes(std::string(KRT_SOURCE_DIR) + "/src/i18n/text_ids.h");
  const std::regex constant(R"(constexpr\s+uint32_t\s+(\w+)\s*=\s*(\d+)\s*;)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), constant);
       it != std::sregex_iterator(); ++it)
    ids[(*it)[1]] = static_cast<uint32_t>(std::stoul((*it)[2]));
  return ids;
}

// Numbers passed literally to Text; names used as TextId::Name go into names.
std::set<uint32_t> TextIDsUsedInSources(std::set<std::string>& names) {
  static const std::regex named(R"(TextId::(\w+))");
  std::set<uint32_t> ids;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(std::string(KRT_SOURCE_DIR) + "/src")) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    const std::string text = ReadFileBytes(entry.path().string());
    for (auto it = std::sregex_iterator(text.begin(), text.end(), named);
         it != std::sregex_iterator(); ++it)
      names.insert((*it)[1]);
    // Every call named exactly Text (not DateTimeToText and the like) with a literal number.
    for (size_t at = text.find("Text("); at != std::string::npos; at = text.find("Text(", at + 1)) {
      if (at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_'))
        continue;
      size_t i = at + 5;
      while (i < text.size() && (text[i] == ' ' || text[i] == '\n')) ++i;
      const size_t digits = i;
      while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
      if (i > digits)
        ids.insert(static_cast<uint32_t>(std::stoul(text.substr(digits, i - digits))));
    }
  }
  return ids;
}

}  // namespace

TEST(Catalogue, EveryTextTheCodeUsesExistsInBothLanguages) {
  TLangStore store;
  store.LoadFromRes(4000);
  std::set<std::string> names;
  std::set<uint32_t> used = TextIDsUsedInSources(names);
  const std::map<std::string, uint32_t> named = NamedTextIDs();
  // A constant the reader of the header missed would escape the check below.
  for (const std::string& name : names)
    EXPECT_EQ(named.count(name), 1u) << "TextId::" << name << " not read from text_ids.h";
  for (const auto& [name, id] : named) used.insert(id);
  for (uint32_t id : used) {
    for (uint32_t lcid : {2057u, 1045u}) {
      const int32_t index = store.FindItemIndexByIDLCID(id, lcid);
      EXPECT_GE(index, 0) << "text " << id << " has no text in " << lcid;
      if (index >= 0) {
        EXPECT_FALSE(store.Items[index]->LocalText.empty()) << id << " " << lcid;
      }
    }
  }
}

TEST(Catalogue, EveryTextExistsInBothLanguages) {
  TLangStore store;
  store.LoadFromRes(4000);
  std::set<uint32_t> ids;
  for (const auto& item : store.Items) ids.insert(item->ItemID);
  EXPECT_GT(ids.size(), 60u);
  for (uint32_t id : ids) {
    EXPECT_GE(store.FindItemIndexByIDLCID(id, 2057), 0) << id;
    EXPECT_GE(store.FindItemIndexByIDLCID(id, 1045), 0) << id;
  }
}
