#pragma once
// The language store: the text catalogue, the languages the program may use, the current
// language, and the lookup of every visible text by its number.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Four 16-bit words, most significant last in storage: Major.Minor.Patch.Build as text.
struct TLangVersion {
  uint16_t Build = 0;
  uint16_t Patch = 0;
  uint16_t Minor = 0;
  uint16_t Major = 0;
  bool operator==(const TLangVersion&) const = default;
};

// Days since 1899-12-30, the fraction being the time of day.
using TLangDateTime = double;

struct TInfoHeader {
  uint32_t RandomSeed = 0;
  std::string ApplicationName;  // bytes in the system's ANSI code page
  TLangVersion ApplicationVersion;
  TLangDateTime CreationTime = 0;
  uint32_t CreatedInLCID = 0;
  TLangVersion CreatedOnToolVer;
  TLangDateTime LastSavedTime = 0;
  uint32_t LastEditedInLCID = 0;
  TLangVersion LastEditedOnToolVer;
  TLangVersion DesignedForMinToolVer;
  TLangVersion DesignedForMaxToolVer;
  TLangDateTime MinEditDatePermission = 0;
  TLangDateTime MaxEditDatePermission = 0;
  uint8_t AllowUseInApp = 0;
  TLangVersion MinVerOfApp;
  TLangVersion MaxVerOfApp;
  uint32_t ItemsInAllowedLCIDList = 0;
  uint32_t ItemsDefsInStore = 0;
  uint32_t ItemsInStore = 0;
  uint8_t Reserved[64] = {};
};

struct TLangItemDefinitionRecord {
  uint32_t RandomSeed = 0;
  uint32_t ID = 0;
  TLangDateTime CreationTime = 0;
  uint8_t ReadOnly = 0;
  uint8_t Hidden = 0;
  std::string Mask;  // 8-bit texts: bytes in the system's ANSI code page
  uint32_t ParentID = 0;
  uint32_t MaxLength = 0;
  uint32_t DescLCID = 0;
  uint32_t DescLangAnsiCP = 0;
  uint32_t DescIntComponentType = 0;
  std::string DescComponentType;
  std::string DescComment;
  uint32_t Reserved1 = 0;
  uint32_t Reserved2 = 0;
};

struct TLangItemRecord {
  uint32_t ItemID = 0;
  uint32_t ItemLCID = 0;
  uint32_t ItemAnsiCP = 0;
  std::string LocalText;  // raw bytes, in the code page TextCodePage names
  int TextCodePage = 0;   // 65001 for UTF-8 bytes, else a Windows ANSI code page
  uint8_t ReadOnly = 0;
  uint8_t Hidden = 0;
  TLangDateTime LastEditTime = 0;
  uint32_t ClientLCID = 0;
};

struct TLangListItem {
  std::string EnglishName;  // UTF-8
  uint32_t LangLCID = 0;
};

class TLangStore {
 public:
  // Seeds the process's pseudo-random generator from the clock.
  TLangStore();

  TLangVersion ToolVer;
  TInfoHeader Head;
  std::vector<uint32_t> AllowedLCIDs;
  std::vector<std::unique_ptr<TLangItemDefinitionRecord>> ItemsDef;
  std::vector<std::unique_ptr<TLangItemRecord>> Items;
  uint32_t CurrentLCID = 0;
  std::vector<std::unique_ptr<TLangListItem>> LangList;
  std::string LNGFileName;

  void InitNew();
  // Empties the allowed languages, definitions and texts; header, display list and the current
  // language stay.
  void FreeMemory();

  int32_t FindAllowedLCID(uint32_t lcid) const;
  int32_t FindItemIndexByIDLCID(uint32_t id, uint32_t lcid) const;
  void AddAllowedLanguage(uint32_t lcid);
  void AddAllToAllowedLanguages();
  uint32_t AutoChooseLanguageByGroup() const;
  uint32_t AutoChooseLanguage() const;
  // Windows font character set of the current language, -1 when its code page has none.
  int Charset() const;
  // Default ANSI code page of the current language (0 when it has none).
  int CP() const;

  // The language settings key: section "Main", key "Language" of the INI file named like the
  // program file, in the settings folder (file_places.h). IniFileName() gives that path (empty:
  // none is kept); tests may point it elsewhere.
  void ReadLCIDFromINI();
  bool ChangeLang(uint32_t newLCID);
  std::string IniFileName() const;
  void SetIniFileName(std::string path) { iniFileName_ = std::move(path); }

  void GenerateLangList();
  uint32_t LangListNameToLCID(const std::string& name) const;

  // The text in requiredLCID (0 = the current language), else in 2057, else the ten-digit form
  // of the ID. UTF-8.
  std::string Text(uint32_t TextID, uint32_t requiredLCID = 0) const;

  // Loaders append to the store. The binary readers throw TCatalogueError when the stream ends
  // early; the text reader throws it for a malformed value. What was read before stays.
  bool LoadFromRes(int32_t resourceID);
  bool LoadFromFile(const std::string& fileName);
  bool LoadFromFile2(const std::string& fileName);
  // Looks beside the program; LoadFromFolder looks in the given folder instead.
  bool Load();
  bool LoadFromFolder(const std::string& folder);
  // Writes the whole store in the binary form; false when the file cannot be written.
  bool SaveToFile(const std::string& fileName) const;

  // The embedded catalogue load and the language choice of start-up, in one call.
  void StartUp();

 private:
  std::string iniFileName_;
};

// The process-wide store.
TLangStore& LangStore();
