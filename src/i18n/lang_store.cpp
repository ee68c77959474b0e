/*
 * Holds the text catalogue and picks the language texts are shown in. Loaders fill Items and
 * ItemsDef, AllowedLCIDs limits what the choosers and ReadLCIDFromINI may pick, and Text reads
 * CurrentLCID, falling back to kFallbackLCID and then to the bare number. Every lookup is a linear
 * search over its vector.
 */
#include "i18n/lang_store.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "common/file_places.h"
#include "common/ini_file.h"
#include "common/platform.h"
#include "i18n/locale_services.h"

namespace {

constexpr uint32_t kFallbackLCID = 2057;
constexpr uint32_t kHiddenFromDisplayLCID = 1049608;

// The primary language sits in the low 10 bits and the sublanguage above them: MakeLCID(1, 9) =
// 1024 + 9 = 1033, and PrimaryLanguage(1033) = 9.
uint32_t PrimaryLanguage(uint32_t lcid) { return lcid & 0x3FF; }
uint32_t MakeLCID(uint32_t sub, uint32_t primary) { return (sub << 10) | primary; }

std::string ProgramFileName() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.string();
}

// A decimal 32-bit number, whole or not at all.
bool ParseInt32(const std::string& text, int32_t& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  // strtoll also takes leading white space and a sign, so " -1" parses, but trailing characters do
  // not.
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != '\0') return false;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<int32_t>(v);
  return true;
}

}  // namespace

TLangStore::TLangStore() = default;

void TLangStore::InitNew() {
  Head = TInfoHeader{};
  Head.ApplicationName = "Name of application";
  Head.ApplicationVersion = {0, 0, 0, 1};
  Head.CreatedInLCID = ThreadLocaleLCID();
  Head.CreatedOnToolVer = ToolVer;
  Head.LastEditedOnToolVer = ToolVer;
  Head.DesignedForMinToolVer = {0, 0, 0, 1};
  Head.DesignedForMaxToolVer = {65535, 65535, 0, 1};
  Head.MinEditDatePermission = 29200;  // 1979-12-11
  Head.MaxEditDatePermission = 40150;  // 2009-12-03
}

void TLangStore::FreeMemory() {
  AllowedLCIDs.clear();
  ItemsDef.clear();
  Items.clear();
}

int32_t TLangStore::FindAllowedLCID(uint32_t lcid) const {
  for (size_t i = 0; i < AllowedLCIDs.size(); ++i)
    if (AllowedLCIDs[i] == lcid) return static_cast<int32_t>(i);
  return -1;
}

int32_t TLangStore::FindItemIndexByIDLCID(uint32_t id, uint32_t lcid) const {
  for (size_t i = 0; i < Items.size(); ++i)
    if (Items[i]->ItemID == id && Items[i]->ItemLCID == lcid) return static_cast<int32_t>(i);
  return -1;
}

void TLangStore::AddAllowedLanguage(uint32_t lcid) {
  if (FindAllowedLCID(lcid) < 0) AllowedLCIDs.push_back(lcid);
}

void TLangStore::AddAllToAllowedLanguages() {
  for (const auto& item : Items) AddAllowedLanguage(item->ItemLCID);
}

// Sublanguages 1 to 63 of the thread locale's primary language are tried in ascending order, and
// the first allowed one with an English name wins. Otherwise the result is 0, and StartUp then
// tries AutoChooseLanguage.
uint32_t TLangStore::AutoChooseLanguageByGroup() const {
  const uint32_t primary = PrimaryLanguage(ThreadLocaleLCID());
  for (uint32_t sub = 1; sub <= 63; ++sub) {
    const uint32_t lcid = MakeLCID(sub, primary);
    if (FindAllowedLCID(lcid) >= 0 && !EnglishLanguageName(lcid).empty()) return lcid;
  }
  return 0;
}

// Scans all numbers 1 to 65535 for one whose English country name matches the thread locale's,
// then tries every sublanguage of its primary language, so the result may name another country.
// Without a match it gives kFallbackLCID, allowed or not.
uint32_t TLangStore::AutoChooseLanguage() const {
  const std::string country = EnglishCountryName(ThreadLocaleLCID());
  if (country.empty()) return kFallbackLCID;
  for (uint32_t l = 1; l <= 65535; ++l) {
    const uint32_t primary = PrimaryLanguage(l);
    if (primary == 0) continue;
    if (EnglishCountryName(l) != country) continue;
    for (uint32_t sub = 1; sub <= 63; ++sub) {
      const uint32_t m = MakeLCID(sub, primary);
      if (FindAllowedLCID(m) >= 0 && !EnglishLanguageName(m).empty()) return m;
    }
  }
  return kFallbackLCID;
}

int TLangStore::CP() const { return AnsiCodePageOf(CurrentLCID); }

int TLangStore::Charset() const {
  switch (CP()) {
    case 1250:
      return 238;
    case 1251:
      return 204;
    case 1252:
      return 0;
    case 1253:
      return 161;
    case 1254:
      return 162;
    case 1255:
      return 177;
    case 1256:
      return 178;
    case 1257:
      return 186;
    case 1258:
      return 163;
    case 950:
      return 136;
    case 949:
      return 129;
    case 932:
      return 128;
    case 874:
      return 222;
    default:
      return -1;
  }
}

// A path set by SetIniFileName wins; otherwise a program file /opt/app/tool gives SettingsDir() +
// "tool.ini".
std::string TLangStore::IniFileName() const {
  if (!iniFileName_.empty()) return iniFileName_;
  const std::filesystem::path exe = ProgramFileName();
  const std::string dir = SettingsDir();
  if (exe.empty() || dir.empty()) return {};
  return dir + exe.stem().string() + ".ini";
}

void TLangStore::ReadLCIDFromINI() {
  TIniFile ini(IniFileName());
  // The default "zzz" never parses, so a missing key takes the thread locale. A number that is not
  // allowed gives kFallbackLCID, and so does a negative one, which becomes a large unsigned value.
  std::string value = ini.ReadString("Main", "Language", "zzz");
  for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  int32_t parsed = 0;
  if (ParseInt32(value, parsed)) {
    const uint32_t lcid = static_cast<uint32_t>(parsed);
    CurrentLCID = FindAllowedLCID(lcid) >= 0 ? lcid : kFallbackLCID;
  } else {
    const uint32_t thread = ThreadLocaleLCID();
    CurrentLCID = FindAllowedLCID(thread) >= 0 ? thread : kFallbackLCID;
  }
  // Writing the choice back leaves the key holding the number in use.
  if (PrepareSettingsFolder(ini.FileName()))
    ini.WriteString("Main", "Language", std::to_string(CurrentLCID));
}

// Only stores newLCID for the next ReadLCIDFromINI; CurrentLCID stays as it is, and the result is
// true even if nothing was written.
bool TLangStore::ChangeLang(uint32_t newLCID) {
  TIniFile ini(IniFileName());
  if (PrepareSettingsFolder(ini.FileName()))
    ini.WriteString("Main", "Language", std::to_string(newLCID));
  return true;
}

void TLangStore::GenerateLangList() {
  // Collects the distinct item languages in order of first appearance. LangList is rebuilt from
  // empty, and kHiddenFromDisplayLCID gets no entry, though its texts stay usable.
  std::vector<uint32_t> seen;
  for (const auto& item : Items) {
    bool known = false;
    for (uint32_t s : seen) known = known || s == item->ItemLCID;
    if (!known) seen.push_back(item->ItemLCID);
  }
  LangList.clear();
  for (uint32_t lcid : seen) {
    if (lcid == kHiddenFromDisplayLCID) continue;
    auto entry = std::make_unique<TLangListItem>();
    entry->LangLCID = lcid;
    // LangListNameToLCID needs this exact string back; a name with no match there gives 0.
    entry->EnglishName = EnglishLanguageName(lcid) + " (" + EnglishCountryName(lcid) + ") - " +
                         NativeLanguageName(lcid);
    LangList.push_back(std::move(entry));
  }
}

uint32_t TLangStore::LangListNameToLCID(const std::string& name) const {
  for (const auto& entry : LangList)
    if (entry->EnglishName == name) return entry->LangLCID;
  return 0;
}

std::string TLangStore::Text(uint32_t textId, uint32_t requiredLCID) const {
  const uint32_t lcid = requiredLCID == 0 ? CurrentLCID : requiredLCID;
  int32_t index = FindItemIndexByIDLCID(textId, lcid);
  if (index < 0) index = FindItemIndexByIDLCID(textId, kFallbackLCID);
  if (index >= 0) {
    const TLangItemRecord& item = *Items[static_cast<size_t>(index)];
    return AnsiToUtf8(item.LocalText, item.TextCodePage);
  }
  char buf[16];
  // ID 42 gives "0000000042". IDs above INT32_MAX print as negative, at most eleven characters,
  // which fit buf.
  std::snprintf(buf, sizeof buf, "%.10d", static_cast<int32_t>(textId));
  return buf;
}

TLangStore& LangStore() {
  static TLangStore store;
  return store;
}
