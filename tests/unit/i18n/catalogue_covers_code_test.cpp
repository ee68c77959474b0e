// Every text the code asks for, as LangStore().Text(<number>), must exist in English and Polish
// in the catalogue built into the program.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "lang_store.h"

namespace {

std::set<uint32_t> TextIDsUsedInSources() {
  std::set<uint32_t> ids;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(std::string(KRT_SOURCE_DIR) + "/src")) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    std::ifstream in(entry.path());
    std::stringstream content;
    content << in.rdbuf();
    const std::string text = content.str();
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
  const std::set<uint32_t> used = TextIDsUsedInSources();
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
