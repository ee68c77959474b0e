/*
 * Wraps names in brackets and texts in N'…' and doubles the closing delimiter inside, so a]b
 * becomes [a]]b].
 */
#include "common/sql_text.h"

std::string QuoteIdentifier(const std::string& name) {
  std::string out = "[";
  for (char c : name) {
    out += c;
    if (c == ']') out += ']';
  }
  return out + "]";
}

std::string QuoteString(const std::string& text) {
  std::string out = "N'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}
