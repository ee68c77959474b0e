#include "db/access_order.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "common/ascii_text.h"

#include "db/db.h"

namespace {

bool IsWordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Position of the last top-level "ORDER BY" outside quotes and brackets, or npos.
size_t FindOrderBy(const std::string& sql) {
  size_t found = std::string::npos;
  const std::string up = AsciiUpper(sql);
  for (size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (c == '\'' || c == '"') {
      size_t end = sql.find(c, i + 1);
      while (end != std::string::npos && end + 1 < sql.size() && sql[end + 1] == c)
        end = sql.find(c, end + 2);
      if (end == std::string::npos) return std::string::npos;
      i = end;
    } else if (c == '[') {
      size_t end = sql.find(']', i + 1);
      if (end == std::string::npos) return std::string::npos;
      i = end;
    } else if (up.compare(i, 5, "ORDER") == 0 && (i == 0 || !IsWordChar(sql[i - 1])) &&
               i + 5 < sql.size() && !IsWordChar(sql[i + 5])) {
      size_t j = i + 5;
      while (j < sql.size() && std::isspace(static_cast<unsigned char>(sql[j]))) ++j;
      if (up.compare(j, 2, "BY") == 0 && (j + 2 == sql.size() || !IsWordChar(sql[j + 2])))
        found = i;
    }
  }
  return found;
}

std::optional<std::vector<TOrderKey>> ParseKeys(const std::string& list) {
  std::vector<TOrderKey> keys;
  size_t i = 0;
  const auto skipSpace = [&] {
    while (i < list.size() && std::isspace(static_cast<unsigned char>(list[i]))) ++i;
  };
  for (;;) {
    skipSpace();
    std::string name;
    // table.column or [table].[column]: only the last part names the result column.
    for (;;) {
      if (i < list.size() && list[i] == '[') {
        size_t end = list.find(']', i + 1);
        if (end == std::string::npos) return std::nullopt;
        name = list.substr(i + 1, end - i - 1);
        i = end + 1;
      } else {
        size_t b = i;
        while (i < list.size() && IsWordChar(list[i])) ++i;
        if (i == b) return std::nullopt;
        name = list.substr(b, i - b);
      }
      if (i < list.size() && list[i] == '.') {
        ++i;
        continue;
      }
      break;
    }
    TOrderKey key{name, false};
    skipSpace();
    size_t b = i;
    while (i < list.size() && IsWordChar(list[i])) ++i;
    const std::string dir = AsciiUpper(list.substr(b, i - b));
    if (dir == "DESC") {
      key.descending = true;
    } else if (!dir.empty() && dir != "ASC") {
      return std::nullopt;
    }
    keys.push_back(key);
    skipSpace();
    if (i == list.size()) break;
    if (list[i] != ',') return std::nullopt;
    ++i;
  }
  return keys;
}

std::optional<double> AsNumber(const std::string& s) {
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

std::optional<TSplitOrderBy> SplitOrderBy(const std::string& sql) {
  std::string text = sql;
  while (!text.empty() &&
         (std::isspace(static_cast<unsigned char>(text.back())) || text.back() == ';'))
    text.pop_back();
  const size_t at = FindOrderBy(text);
  if (at == std::string::npos) return std::nullopt;
  const size_t by = AsciiUpper(text).find("BY", at + 5);
  auto keys = ParseKeys(text.substr(by + 2));
  if (!keys) return std::nullopt;
  return TSplitOrderBy{text.substr(0, at), *keys};
}

void SortRows(TDbRows& rows, const std::vector<TOrderKey>& keys) {
  std::vector<std::pair<size_t, bool>> columns;
  for (const auto& k : keys) {
    auto it = std::find_if(rows.columns.begin(), rows.columns.end(), [&](const std::string& c) {
      return AsciiUpper(c) == AsciiUpper(k.column);
    });
    if (it == rows.columns.end())
      throw TDbError("Unknown column in ORDER BY: " + k.column, "42S22", 0);
    columns.emplace_back(static_cast<size_t>(it - rows.columns.begin()), k.descending);
  }
  using Row = std::vector<std::optional<std::string>>;
  std::stable_sort(rows.rows.begin(), rows.rows.end(), [&](const Row& a, const Row& b) {
    for (const auto& [col, desc] : columns) {
      const auto& x = a[col];
      const auto& y = b[col];
      int cmp = 0;
      if (!x || !y) {
        cmp = (x ? 1 : 0) - (y ? 1 : 0);
      } else if (auto nx = AsNumber(*x), ny = AsNumber(*y); nx && ny) {
        cmp = *nx < *ny ? -1 : (*nx > *ny ? 1 : 0);
      } else {
        cmp = x->compare(*y);
        cmp = cmp < 0 ? -1 : (cmp > 0 ? 1 : 0);
      }
      if (cmp != 0) return desc ? cmp > 0 : cmp < 0;
    }
    return false;
  });
}
