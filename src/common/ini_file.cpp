#include "ini_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "ascii_text.h"

namespace {

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

std::vector<std::string> ReadLines(const std::string& path, bool* exists) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  *exists = static_cast<bool>(in);
  if (!in) return lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  // A UTF-8 byte order mark would otherwise glue itself to the first section name.
  if (!lines.empty() && lines[0].rfind("\xEF\xBB\xBF", 0) == 0) lines[0].erase(0, 3);
  return lines;
}

// Section name of a "[name]" line, or nullopt for any other line.
std::optional<std::string> SectionOf(const std::string& line) {
  std::string t = Trim(line);
  if (t.size() >= 2 && t.front() == '[' && t.back() == ']') return Trim(t.substr(1, t.size() - 2));
  return std::nullopt;
}

// Key of a "key=value" line (value in *value), or nullopt.
std::optional<std::string> KeyOf(const std::string& line, std::string* value) {
  std::string t = Trim(line);
  if (t.empty() || t[0] == ';') return std::nullopt;
  size_t eq = t.find('=');
  if (eq == std::string::npos) return std::nullopt;
  if (value) *value = Trim(t.substr(eq + 1));
  return Trim(t.substr(0, eq));
}

}  // namespace

std::optional<std::string> TIniFile::Read(const std::string& section,
                                          const std::string& key) const {
  bool exists = false;
  bool inSection = false;
  for (const std::string& line : ReadLines(path_, &exists)) {
    if (auto s = SectionOf(line)) {
      inSection = SameText(*s, section);
      continue;
    }
    std::string value;
    if (inSection) {
      if (auto k = KeyOf(line, &value); k && SameText(*k, key)) return value;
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
  if (*first == '+') ++first;
  auto [ptr, ec] = std::from_chars(first, s.data() + s.size(), result);
  if (ec != std::errc() || ptr != s.data() + s.size()) return def;
  return result;
}

bool TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
  bool exists = false;
  std::vector<std::string> lines = ReadLines(path_, &exists);
  bool inSection = false;
  bool written = false;
  std::optional<size_t> sectionEnd;  // index after the last line of the section
  for (size_t i = 0; i < lines.size() && !written; ++i) {
    if (auto s = SectionOf(lines[i])) {
      inSection = SameText(*s, section);
      if (inSection) sectionEnd = i + 1;
      continue;
    }
    if (!inSection) continue;
    if (auto k = KeyOf(lines[i], nullptr); k && SameText(*k, key)) {
      lines[i] = *k + "=" + value;
      written = true;
    } else if (!Trim(lines[i]).empty()) {
      sectionEnd = i + 1;
    }
  }
  if (!written) {
    if (sectionEnd) {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*sectionEnd), key + "=" + value);
    } else {
      if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back();
      lines.push_back("[" + section + "]");
      lines.push_back(key + "=" + value);
    }
  }
  // Write beside the file and rename, so a failed write never leaves half a settings file.
  const std::string tmp = path_ + ".new";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    for (const std::string& l : lines) out << l << "\r\n";
    out.flush();
    if (!out) {
      std::error_code ec;
      std::filesystem::remove(tmp, ec);
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path_, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    return false;
  }
  return true;
}

bool TIniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
  return WriteString(section, key, std::to_string(value));
}
