// The text form of the catalogue: UTF-8 key lines grouped into blocks.
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "i18n/date_time_text.h"
#include "i18n/lang_catalogue.h"
#include "i18n/locale_services.h"

namespace {

constexpr int kUtf8CodePage = 65001;
constexpr std::string_view kBom = "\xEF\xBB\xBF";
// A byte-order mark that went through Windows-1250 and back to UTF-8: U+010F U+00BB U+017C.
constexpr std::string_view kBomAs1250 = "\xC4\x8F\xC2\xBB\xC5\xBC";
// A line with this key opens a block, and its value names the block.
constexpr std::string_view kMarker = "|||BlockName";
// The line that ends a multi-line value must be exactly this.
constexpr std::string_view kValueEnd = "|||";

// Ends a line at CR, LF or CR LF. "a\r\nb\n" gives {"a", "b"}, and "a\n\nb" keeps the empty middle
// line. A final line without a break is kept, but no empty line is added after the last break.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

// Turns a parse failure into a TCatalogueError that names the key.
int32_t Number(const std::string& key, const std::string& value) {
  try {
    return TextToInt32(value);
  } catch (const std::invalid_argument&) {
    throw TCatalogueError("'" + value + "' is not a valid number (" + key + ")");
  }
}

int32_t Part(const std::string& value, size_t from, size_t count, const std::string& key) {
  // A start position past the end gives an empty piece, which TextToInt32 rejects, so a short
  // value fails instead of reading out of range.
  const std::string piece = from <= value.size() ? value.substr(from, count) : std::string();
  try {
    return TextToInt32(piece);
  } catch (const std::invalid_argument&) {
    throw TCatalogueError("'" + value + "' is not a valid date and time (" + key + ")");
  }
}

// By character positions; the separators are not looked at.
double DateTime(const std::string& key, const std::string& value) {
  TDateTimeParts p;
  // The fixed positions are year 0–3, month 5–6, day 8–9, hour 11–12, minute 14–15 and second from
  // 17 up to four characters. Any character may stand between them, but anything after the seconds
  // makes that piece fail.
  p.Year = Part(value, 0, 4, key);
  p.Month = Part(value, 5, 2, key);
  p.Day = Part(value, 8, 2, key);
  p.Hour = Part(value, 11, 2, key);
  p.Minute = Part(value, 14, 2, key);
  p.Second = Part(value, 17, 4, key);
  try {
    return EncodeDateTime(p);
  } catch (const std::invalid_argument&) {
    throw TCatalogueError("'" + value + "' is not a valid date and time (" + key + ")");
  }
}

// Four dot-separated numbers, Major first; a malformed value leaves the field as it was.
void Version(const std::string& value, TLangVersion& v) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t dot = value.find('.', start);
    // With no dot left, dot - start wraps, and substr takes the rest of the value.
    parts.push_back(value.substr(start, dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (parts.size() != 4) return;
  uint16_t words[4];
  for (int i = 0; i < 4; ++i) {
    try {
      words[i] = static_cast<uint16_t>(TextToInt32(parts[i]));
    } catch (const std::invalid_argument&) {
      return;
    }
  }
  v = {words[3], words[2], words[1], words[0]};
}

void AllowedLCIDs(TLangStore& store, const std::string& value) {
  size_t start = 0;
  for (;;) {
    const size_t comma = value.find(',', start);
    // Splits on commas and trims spaces and tabs. Empty entries, as in "1,,2", fail to parse and
    // are skipped like any other bad entry.
    std::string entry = value.substr(start, comma - start);
    const size_t first = entry.find_first_not_of(" \t");
    const size_t last = entry.find_last_not_of(" \t");
    entry = first == std::string::npos ? std::string() : entry.substr(first, last - first + 1);
    try {
      store.AllowedLCIDs.push_back(static_cast<uint32_t>(TextToInt32(entry)));
    } catch (const std::invalid_argument&) {
      // a bad entry is skipped
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}

// None is the state before the first block and after a block with an unknown name; keys met there
// are ignored.
enum class TBlock { None, Header, ItemDef, Item };

class TTextReader {
 public:
  TTextReader(TLangStore& store, std::vector<std::string> lines, TUnmappableText unmappable)
      : store_(store), lines_(std::move(lines)), unmappable_(unmappable) {}

  void Run() {
    if (lines_.empty()) throw TCatalogueError("the language catalogue has no lines");
    // pos_ is a member because MultiLine moves it to the closing line. The ++ then carries on
    // after that line.
    for (pos_ = 0; pos_ < lines_.size(); ++pos_) {
      const std::string& line = lines_[pos_];
      const size_t eq = line.find('=');
      // Lines with no '=' or with '=' first are skipped. The key is everything before the first
      // '=' and is compared untrimmed, so a value may itself contain '='.
      if (eq == std::string::npos || eq == 0) continue;
      const std::string key = line.substr(0, eq);
      const std::string value = line.substr(eq + 1);
      if (IsMarker(key)) {
        StartBlock(value);
        continue;
      }
      switch (block_) {
        case TBlock::Header:
          HeaderKey(key, value);
          break;
        case TBlock::ItemDef:
          ItemDefKey(key, value);
          break;
        case TBlock::Item:
          ItemKey(key, value);
          break;
        case TBlock::None:
          break;
      }
    }
    // These counts include records that were already in the store, since blocks append.
    store_.Head.ItemsDefsInStore = static_cast<uint32_t>(store_.ItemsDef.size());
    store_.Head.ItemsInStore = static_cast<uint32_t>(store_.Items.size());
    store_.Head.ItemsInAllowedLCIDList = static_cast<uint32_t>(store_.AllowedLCIDs.size());
    // Reported only now: a definition's ID may follow the text that did not fit.
    if (unmappable_ == TUnmappableText::Refuse && !losses_.empty()) {
      // Every loss is collected, but only the first is reported.
      const TLoss& loss = losses_.front();
      const std::string owner =
          loss.definition ? " of text " + std::to_string(store_.ItemsDef[*loss.definition]->ID)
                          : std::string();
      // The message names the key of the value that did not fit, and for a definition its ID,
      // which by now holds whatever ID key the block had.
      throw TCatalogueError("the " + loss.field + owner + " cannot be written in code page " +
                            std::to_string(SystemAnsiCodePage()));
    }
  }

 private:
  // A value the binary form keeps as 8-bit text, in the system's ANSI code page.
  std::string Ansi(const std::string& utf8, const std::string& field) {
    bool exact = true;
    // The lossy bytes are still stored. Whether they are refused is decided only at the end of
    // Run.
    std::string bytes = Utf8ToAnsi(utf8, SystemAnsiCodePage(), &exact);
    if (!exact) {
      std::optional<size_t> definition;
      // Keeps the definition's index rather than its ID, because the ID key may come later in the
      // block.
      if (block_ == TBlock::ItemDef) definition = store_.ItemsDef.size() - 1;
      losses_.push_back({field, definition});
    }
    return bytes;
  }

  static bool IsMarker(const std::string& key) {
    // Also accepts the marker with a byte-order mark that was garbled through Windows-1250.
    // ReadTextCatalogue strips only the exact UTF-8 mark, so the first key would otherwise carry
    // those bytes. Checking the size together with the prefix and suffix means an exact match of
    // the two joined.
    if (key == kMarker) return true;
    return key.size() == kBomAs1250.size() + kMarker.size() && key.starts_with(kBomAs1250) &&
           key.ends_with(kMarker);
  }

  // Each ItemDef or Item marker appends a fresh record, and the keys after it fill that last
  // record. A second Header block writes over the same Head.
  void StartBlock(const std::string& name) {
    if (name == "Header") {
      block_ = TBlock::Header;
    } else if (name == "ItemDef") {
      block_ = TBlock::ItemDef;
      store_.ItemsDef.push_back(std::make_unique<TLangItemDefinitionRecord>());
    } else if (name == "Item") {
      block_ = TBlock::Item;
      store_.Items.push_back(std::make_unique<TLangItemRecord>());
    } else {
      block_ = TBlock::None;
    }
  }

  // The lines after the key line up to the closing "|||", joined by CR LF.
  std::string MultiLine(const std::string& key) {
    // For the lines "LocalText=", "a", "b", "|||" this gives "a\r\nb" and leaves pos_ on "|||".
    // Anything after '=' on the key line is ignored, and "|||" straight after the key line gives
    // "". Reaching the end without "|||" throws.
    std::string value;
    for (size_t i = pos_ + 1; i < lines_.size(); ++i) {
      if (lines_[i] == kValueEnd) {
        pos_ = i;
        return value;
      }
      if (i > pos_ + 1) value += "\r\n";
      value += lines_[i];
    }
    throw TCatalogueError("the value of " + key + " has no closing " + std::string(kValueEnd) +
                          " line");
  }

  void HeaderKey(const std::string& key, const std::string& value) {
    TInfoHeader& h = store_.Head;
    // Keys not listed are ignored. A bad version is passed over silently, while a bad number or
    // date throws.
    if (key == "ApplicationName")
      h.ApplicationName = Ansi(value, key);
    else if (key == "ApplicationVersion")
      Version(value, h.ApplicationVersion);
    else if (key == "CreationTime")
      h.CreationTime = DateTime(key, value);
    else if (key == "CreatedInLCID")
      h.CreatedInLCID = static_cast<uint32_t>(Number(key, value));
    else if (key == "CreatedOnToolVer")
      Version(value, h.CreatedOnToolVer);
    else if (key == "LastSavedTime")
      h.LastSavedTime = DateTime(key, value);
    else if (key == "LastEditedInLCID")
      h.LastEditedInLCID = static_cast<uint32_t>(Number(key, value));
    else if (key == "LastEditedOnToolVer")
      Version(value, h.LastEditedOnToolVer);
    else if (key == "DesignedForMinToolVer")
      Version(value, h.DesignedForMinToolVer);
    else if (key == "DesignedForMaxToolVer")
      Version(value, h.DesignedForMaxToolVer);
    else if (key == "MinEditDatePermission")
      h.MinEditDatePermission = DateTime(key, value);
    else if (key == "MaxEditDatePermission")
      h.MaxEditDatePermission = DateTime(key, value);
    else if (key == "AllowUseInApp")
      h.AllowUseInApp = static_cast<uint8_t>(Number(key, value));
    else if (key == "MinVerOfApp")
      Version(value, h.MinVerOfApp);
    else if (key == "MaxVerOfApp")
      Version(value, h.MaxVerOfApp);
    else if (key == "AllowedLCIDs")
      AllowedLCIDs(store_, value);
  }

  void ItemDefKey(const std::string& key, const std::string& value) {
    TLangItemDefinitionRecord& d = *store_.ItemsDef.back();
    // Parses only when a numeric key matches, so an unknown key with a value that is not a number
    // never throws. A negative number wraps, so -1 becomes 4294967295.
    auto u32 = [&] { return static_cast<uint32_t>(Number(key, value)); };
    if (key == "ID")
      d.ID = u32();
    else if (key == "ParentID")
      d.ParentID = u32();
    else if (key == "MaxLength")
      d.MaxLength = u32();
    else if (key == "DescLCID")
      d.DescLCID = u32();
    else if (key == "DescLangAnsiCP")
      d.DescLangAnsiCP = u32();
    else if (key == "DescIntComponentType")
      d.DescIntComponentType = u32();
    else if (key == "Reserved1")
      d.Reserved1 = u32();
    else if (key == "Reserved2")
      d.Reserved2 = u32();
    else if (key == "ReadOnly")
      d.ReadOnly = static_cast<uint8_t>(u32());
    else if (key == "Hidden")
      d.Hidden = static_cast<uint8_t>(u32());
    else if (key == "CreationTime")
      d.CreationTime = DateTime(key, value);
    else if (key == "Mask")
      d.Mask = Ansi(value, key);
    else if (key == "DescComponentType")
      d.DescComponentType = Ansi(MultiLine(key), key);
    else if (key == "DescComment")
      d.DescComment = Ansi(MultiLine(key), key);
  }

  void ItemKey(const std::string& key, const std::string& value) {
    TLangItemRecord& t = *store_.Items.back();
    auto u32 = [&] { return static_cast<uint32_t>(Number(key, value)); };
    if (key == "ItemID")
      t.ItemID = u32();
    else if (key == "ItemLCID")
      t.ItemLCID = u32();
    else if (key == "ItemAnsiCP")
      t.ItemAnsiCP = u32();
    else if (key == "ReadOnly")
      t.ReadOnly = static_cast<uint8_t>(u32());
    else if (key == "Hidden")
      t.Hidden = static_cast<uint8_t>(u32());
    else if (key == "ClientLCID")
      t.ClientLCID = u32();
    else if (key == "LastEditTime")
      t.LastEditTime = DateTime(key, value);
    else if (key == "LocalText") {
      // The text stays UTF-8 and is never checked through Ansi. Setting ItemAnsiCP to 65001 makes
      // WriteBinaryCatalogue keep it as UTF-8. An ItemAnsiCP key later in the block overrides
      // this, and the text is then re-encoded to the system code page when written.
      t.LocalText = MultiLine(key);
      t.TextCodePage = kUtf8CodePage;
      t.ItemAnsiCP = kUtf8CodePage;
    }
  }

  // A value that did not fit the code page: its key, and its definition when it has one.
  struct TLoss {
    std::string field;
    std::optional<size_t> definition;
  };

  TLangStore& store_;
  std::vector<std::string> lines_;
  TUnmappableText unmappable_;
  size_t pos_ = 0;
  TBlock block_ = TBlock::None;
  std::vector<TLoss> losses_;
};

}  // namespace

void ReadTextCatalogue(TLangStore& store, std::string_view content, TUnmappableText unmappable) {
  // Only the exact UTF-8 byte-order mark is removed here. The garbled form is handled by IsMarker.
  if (content.starts_with(kBom)) content.remove_prefix(kBom.size());
  TTextReader reader(store, SplitLines(content), unmappable);
  reader.Run();
}
