/*
 * Reads and writes INI files by loading the whole file into lines on every call. Load turns
 * UTF-16LE text with its mark into UTF-8, or drops a UTF-8 mark, and remembers which it found so
 * that Encode can give the lines back in that same form for Save. Read scans the lines, tracking
 * whether the last section header matched, and returns the first matching key. WriteString changes
 * the matching line in place or inserts a new one, then saves every line. Nothing is kept between
 * calls but the path, so each call sees what is on disk at that moment.
 */
#include "common/ini_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "common/ascii_text.h"
#include "common/replacing_file.h"
#include "common/unicode_text.h"

namespace {

// Strips spaces and tabs at both ends and a CR at the end: "  a = b \r" becomes "a = b", and a
// line of blanks becomes empty.
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

enum class TEncoding { Bytes, Utf8Bom, Utf16Le };

struct TIniText {
  std::vector<std::string> lines;  // UTF-8 (or the file's own bytes), without line ends
  // How Encode must write the lines back; Bytes adds no mark, so the bytes pass through unchanged.
  TEncoding encoding = TEncoding::Bytes;
  bool exists = false;
};

// A missing or unreadable file gives no lines and Bytes, so every key reads as missing and a write
// starts a new file.
TIniText Load(const std::string& path) {
  TIniText t;
  std::ifstream in(path, std::ios::binary);
  t.exists = static_cast<bool>(in);
  if (!in) return t;
  std::stringstream raw;
  raw << in.rdbuf();
  std::string text = raw.str();
  // rfind(..., 0) only tests for a prefix: the mark must be the very first bytes.
  if (text.rfind("\xFF\xFE", 0) == 0) {
    t.encoding = TEncoding::Utf16Le;
    text = Utf16LeBytesToUtf8(std::string_view(text).substr(2));
  } else if (text.rfind("\xEF\xBB\xBF", 0) == 0) {
    // The mark would otherwise glue itself to the first section name.
    t.encoding = TEncoding::Utf8Bom;
    text.erase(0, 3);
  }
  std::istringstream lines(text);
  std::string line;
  // getline splits on LF and the CR of a CRLF is dropped after it, so both line ends read the
  // same; a last line without an end is still kept, and a final LF adds no empty line.
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    t.lines.push_back(line);
  }
  return t;
}

std::string Encode(const TIniText& t) {
  std::string text;
  // Every line, the last one included, ends in CRLF on the way out, so a file that used bare LF is
  // written back with CRLF.
  for (const std::string& l : t.lines) text += l + "\r\n";
  switch (t.encoding) {
    case TEncoding::Utf16Le:
      return "\xFF\xFE" + Utf8ToUtf16LeBytes(text);
    case TEncoding::Utf8Bom:
      return "\xEF\xBB\xBF" + text;
    case TEncoding::Bytes:
      break;
  }
  return text;
}

// Written beside the file and renamed, so a failed write never leaves half a settings file;
// through links to the file they name, in place when its folder refuses a new file.
bool Save(const std::string& path, const TIniText& t) {
  const std::string data = Encode(t);
  TReplacingFile::TOptions options;
  options.throughLinks = true;
  options.inPlaceWhenFolderRefuses = true;
  TReplacingFile file(path, options);
  // Commit runs only after the whole write succeeded; a failure of either makes the call return
  // false.
  return file.Write(data.data(), data.size()) && file.Commit();
}

// Section name of a "[name]" line, or nullopt for any other line.
std::optional<std::string> SectionOf(const std::string& line) {
  std::string t = Trim(line);
  // The name inside is trimmed too: "[ Main ]" names Main, and "[]" names the empty section.
  if (t.size() >= 2 && t.front() == '[' && t.back() == ']') return Trim(t.substr(1, t.size() - 2));
  return std::nullopt;
}

// A value enclosed in a matching pair of quotes reads without them.
std::string WithoutQuotes(const std::string& value) {
  // Both ends must carry the same quote: 'x' reads as x, while "x' stays as it is, and a lone
  // quote is too short to strip.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

// Key of a "key=value" line (value in *value), or nullopt.
std::optional<std::string> KeyOf(const std::string& line, std::string* value) {
  std::string t = Trim(line);
  // Lines starting with ';' are comments, and a line without '=' is no key either, so such lines
  // are never matched or changed.
  if (t.empty() || t[0] == ';') return std::nullopt;
  size_t eq = t.find('=');
  if (eq == std::string::npos) return std::nullopt;
  if (value) *value = Trim(t.substr(eq + 1));
  return Trim(t.substr(0, eq));
}

}  // namespace

std::optional<std::string> TIniFile::Read(const std::string& section,
                                          const std::string& key) const {
  bool inSection = false;
  // When a section name appears twice, a later header switches matching back on, and the first
  // matching key in file order wins.
  for (const std::string& line : Load(path_).lines) {
    if (auto s = SectionOf(line)) {
      inSection = SameText(*s, section);
      continue;
    }
    std::string value;
    if (inSection) {
      if (auto k = KeyOf(line, &value); k && SameText(*k, key)) return WithoutQuotes(value);
    }
  }
  return std::nullopt;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& def) const {
  return Read(section, key).value_or(def);
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key, int def) const {
  auto v = Read(section, key);
  if (!v || v->empty()) return def;
  const std::string& s = *v;
  int result = 0;
  const char* first = s.data();
  // from_chars takes a leading '-' but not '+', so a '+' is skipped: "+12" reads as 12. "12x",
  // "0x1F" and a value beyond int's range read as def, since the whole text must parse and ec must
  // be clear.
  if (*first == '+') ++first;
  auto [ptr, ec] = std::from_chars(first, s.data() + s.size(), result);
  if (ec != std::errc() || ptr != s.data() + s.size()) return def;
  return result;
}

bool TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
  TIniText file = Load(path_);
  std::vector<std::string>& lines = file.lines;
  bool inSection = false;
  bool written = false;
  std::optional<size_t> sectionEnd;  // index after the last line of the section
  for (size_t i = 0; i < lines.size() && !written; ++i) {
    if (auto s = SectionOf(lines[i])) {
      inSection = SameText(*s, section);
      // sectionEnd moves past the header and past each nonblank line of a matching section, so
      // blank lines after the last key stay after the insertion: in "[a]", "k=1", "", "[b]" a new
      // key of a goes at index 2.
      if (inSection) sectionEnd = i + 1;
      continue;
    }
    if (!inSection) continue;
    if (auto k = KeyOf(lines[i], nullptr); k && SameText(*k, key)) {
      // The key keeps the file's own spelling of its name; the old value, its quotes and the
      // spacing around '=' are replaced.
      lines[i] = *k + "=" + value;
      written = true;
    } else if (!Trim(lines[i]).empty()) {
      sectionEnd = i + 1;
    }
  }
  if (!written) {
    if (sectionEnd) {
      // When the section appears twice, sectionEnd points into the last of them.
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*sectionEnd), key + "=" + value);
    } else {
      // A blank line separates the new section from the text before it, unless the file is empty
      // or already ends with a blank line.
      if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back();
      lines.push_back("[" + section + "]");
      lines.push_back(key + "=" + value);
    }
  }
  return Save(path_, file);
}

bool TIniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
  return WriteString(section, key, std::to_string(value));
}
