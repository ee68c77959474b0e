/*
 * Splits a trailing ORDER BY off a statement and sorts the fetched rows by its keys here.
 * FindOrderBy finds the last top-level ORDER BY, skipping quoted and bracketed text. ParseKeys
 * reads the comma-separated column names and directions after it, and SplitOrderBy returns the
 * text before it together with those keys. SortRows matches each key to a result column, decides
 * per column whether to compare numbers, then stably sorts row positions.
 */
#include "db/access_order.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <system_error>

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
    // Doubled quotes stay inside the literal, so in 'it''s' the search skips the pair. An unclosed
    // literal gives npos, and the statement is left unsplit.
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
        // An empty part, such as the "(" of an expression or the end after a trailing comma, makes
        // the whole list unparsable.
        if (i == b) return std::nullopt;
        name = list.substr(b, i - b);
      }
      // For dbo.t.col the loop keeps only col.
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
    // Anything other than a comma after a key rejects the list: for LEN(x) the key is LEN and then
    // "(" fails.
    if (list[i] != ',') return std::nullopt;
    ++i;
  }
  return keys;
}

// The whole text as a number, whatever the locale ("1.5" is a number under a Polish one too).
std::optional<double> AsNumber(const std::string& s) {
  double v = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars does not depend on the locale. A trailing character, as in "12a", rejects the text.
  // Rejecting NaN keeps every kept number ordered.
  if (s.empty() || error != std::errc() || end != s.data() + s.size() || std::isnan(v))
    return std::nullopt;
  return v;
}

// One key's column, compared as numbers only when every cell of it is one: comparing numbers
// and texts pair by pair is no order at all ("2" < "10" < "1a" < "2").
struct TSortColumn {
  size_t index = 0;
  bool descending = false;
  std::vector<std::optional<double>> numbers;  // per row, when the column is numeric
};

}  // namespace

std::optional<TSplitOrderBy> SplitOrderBy(const std::string& sql) {
  std::string text = sql;
  // Trailing whitespace and semicolons are dropped, so the last key of "... ORDER BY a;" parses
  // cleanly.
  while (!text.empty() &&
         (std::isspace(static_cast<unsigned char>(text.back())) || text.back() == ';'))
    text.pop_back();
  const size_t at = FindOrderBy(text);
  if (at == std::string::npos) return std::nullopt;
  // FindOrderBy only reports an ORDER followed by BY, so this search finds that BY.
  const size_t by = AsciiUpper(text).find("BY", at + 5);
  auto keys = ParseKeys(text.substr(by + 2));
  if (!keys) return std::nullopt;
  return TSplitOrderBy{text.substr(0, at), *keys};
}

void SortRows(TDbRows& rows, const std::vector<TOrderKey>& keys) {
  std::vector<TSortColumn> columns;
  for (const auto& k : keys) {
    auto it = std::find_if(rows.columns.begin(), rows.columns.end(), [&](const std::string& c) {
      return AsciiUpper(c) == AsciiUpper(k.column);
    });
    // Column names match through AsciiUpper on both sides; SQLSTATE 42S22 reports the unknown
    // column.
    if (it == rows.columns.end())
      throw TDbError("Unknown column in ORDER BY: " + k.column, "42S22", 0);
    TSortColumn column{static_cast<size_t>(it - rows.columns.begin()), k.descending, {}};
    bool numeric = true;
    for (const auto& row : rows.rows) {
      const auto& cell = row[column.index];
      // A NULL cell stays nullopt and does not make the column textual, but a non-NULL cell that
      // is not a number does. "2", "10" and NULL sort as NULL, 2, 10; add "1a" and all compare as
      // text.
      column.numbers.push_back(cell ? AsNumber(*cell) : std::nullopt);
      if (cell && !column.numbers.back()) numeric = false;
    }
    if (!numeric) column.numbers.clear();
    columns.push_back(std::move(column));
  }
  // Rows are sorted as their positions, so each keeps its parsed numbers.
  std::vector<size_t> order(rows.rows.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    for (const TSortColumn& c : columns) {
      const auto& x = rows.rows[a][c.index];
      const auto& y = rows.rows[b][c.index];
      int cmp = 0;
      if (!x || !y) {
        // NULL ranks below any value, so ascending puts it first and DESC last. Two NULLs are
        // equal and the next key decides.
        cmp = (x ? 1 : 0) - (y ? 1 : 0);
      } else if (!c.numbers.empty()) {
        const double nx = *c.numbers[a], ny = *c.numbers[b];
        cmp = nx < ny ? -1 : (nx > ny ? 1 : 0);
      } else {
        // Text compares byte by byte, so "B" comes before "a".
        cmp = x->compare(*y);
        cmp = cmp < 0 ? -1 : (cmp > 0 ? 1 : 0);
      }
      // The first key that differs decides, and DESC flips it. Rows equal on every key return
      // false, so stable_sort keeps their fetched order.
      if (cmp != 0) return c.descending ? cmp > 0 : cmp < 0;
    }
    return false;
  });
  std::vector<std::vector<std::optional<std::string>>> sorted;
  sorted.reserve(order.size());
  // Rows are moved, not copied, into their new order.
  for (const size_t i : order) sorted.push_back(std::move(rows.rows[i]));
  rows.rows = std::move(sorted);
}
