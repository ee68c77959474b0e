// Loading the store from catalogue files and saving it in the binary form.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/platform.h"
#include "i18n/lang_catalogue.h"
#include "i18n/lang_store.h"
#include "i18n/locale_services.h"

// Returns false only when the file cannot be opened. LNGFileName is set before reading, so it
// stays set if the reader throws.
bool TLangStore::LoadFromFile(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return false;
  LNGFileName = fileName;
  ReadBinaryCatalogue(*this, in, SystemAnsiCodePage());
  return true;
}

bool TLangStore::LoadFromFile2(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return false;
  std::ostringstream content;
  content << in.rdbuf();
  LNGFileName = fileName;
  ReadTextCatalogue(*this, content.str());
  return true;
}

bool TLangStore::Load() { return LoadFromFolder(ProgramDir()); }

// The first candidate that exists as a regular file is loaded and decides the result; later
// candidates are not tried even if it fails. Its first four bytes pick the reader: "|||B" or a
// UTF-8 byte-order mark followed by '|' mean text. Anything else, including a file shorter than
// four bytes, is read as binary.
bool TLangStore::LoadFromFolder(const std::string& folder) {
  const std::string base = IncludeTrailingPathDelimiter(folder);
  for (const char* name :
       {"Lang_data.lng2", "lang/Lang_data.lng2", "Lang_data.lng", "lang/Lang_data.lng"}) {
    const std::string path = base + name;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) continue;
    char head[4] = {};
    std::ifstream in(path, std::ios::binary);
    in.read(head, 4);
    const bool full = in.gcount() == 4;
    in.close();
    const bool text = full && (std::string_view(head, 4) == "|||B" ||
                               std::string_view(head, 4) == "\xEF\xBB\xBF|");
    return text ? LoadFromFile2(path) : LoadFromFile(path);
  }
  return false;
}

bool TLangStore::SaveToFile(const std::string& fileName) const {
  std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  WriteBinaryCatalogue(*this, out);
  out.close();
  // Checked after close, so a failed final flush also gives false.
  return static_cast<bool>(out);
}
