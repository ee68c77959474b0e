#include "cli/base/json_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "archive/text_utf.h"

namespace {

// A reader over one text; every Read* leaves pos_ after what it read, or fails.
class TJsonReader {
 public:
  explicit TJsonReader(const std::string& text) : text_(text) {}

  std::optional<TJsonFields> Object() {
    TJsonFields fields;
    SkipSpace();
    if (!Take('{')) return std::nullopt;
    SkipSpace();
    if (Take('}')) return End(fields);
    for (;;) {
      SkipSpace();
      std::string key;
      if (!ReadString(key)) return std::nullopt;
      SkipSpace();
      if (!Take(':')) return std::nullopt;
      SkipSpace();
      TJsonValue value;
      if (!ReadValue(value)) return std::nullopt;
      fields[key] = std::move(value);
      SkipSpace();
      if (Take('}')) return End(fields);
      if (!Take(',')) return std::nullopt;
    }
  }

 private:
  std::optional<TJsonFields> End(TJsonFields& fields) {
    SkipSpace();
    if (pos_ != text_.size()) return std::nullopt;
    return std::move(fields);
  }

  bool Take(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  void SkipSpace() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\n' || text_[pos_] == '\r'))
      ++pos_;
  }

  static void AppendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  bool ReadHex4(unsigned& code) {
    if (pos_ + 4 > text_.size()) return false;
    code = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[pos_++];
      code <<= 4;
      if (c >= '0' && c <= '9')
        code |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f')
        code |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        code |= static_cast<unsigned>(c - 'A' + 10);
      else
        return false;
    }
    return true;
  }

  bool ReadString(std::string& out) {
    if (!Take('"')) return false;
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= text_.size()) return false;
      const char e = text_[pos_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          unsigned code = 0;
          if (!ReadHex4(code)) return false;
          if (code >= 0xD800 && code < 0xDC00 && pos_ + 1 < text_.size() && text_[pos_] == '\\' &&
              text_[pos_ + 1] == 'u') {
            pos_ += 2;
            unsigned low = 0;
            if (!ReadHex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          }
          AppendUtf8(out, code);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  bool ReadWord(const char* word) {
    const std::string w = word;
    if (text_.compare(pos_, w.size(), w) != 0) return false;
    pos_ += w.size();
    return true;
  }

  // A nested object or array, skipped as text with its strings honoured.
  bool SkipNested() {
    int depth = 0;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '"') {
        std::string ignored;
        if (!ReadString(ignored)) return false;
        continue;
      }
      ++pos_;
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') --depth;
      if (depth == 0) return true;
    }
    return false;
  }

  bool ReadValue(TJsonValue& value) {
    if (pos_ >= text_.size()) return false;
    const size_t start = pos_;
    const char c = text_[pos_];
    if (c == '"') {
      value.kind = TJsonValue::Kind::String;
      return ReadString(value.text);
    }
    if (c == '{' || c == '[') {
      value.kind = TJsonValue::Kind::Nested;
      if (!SkipNested()) return false;
      value.text = text_.substr(start, pos_ - start);
      return true;
    }
    if (ReadWord("true") || ReadWord("false")) {
      value.kind = TJsonValue::Kind::Bool;
      value.text = text_.substr(start, pos_ - start);
      return true;
    }
    if (ReadWord("null")) {
      value.kind = TJsonValue::Kind::Null;
      return true;
    }
    while (pos_ < text_.size() &&
           std::string("+-0123456789.eE").find(text_[pos_]) != std::string::npos)
      ++pos_;
    if (pos_ == start) return false;
    value.kind = TJsonValue::Kind::Number;
    value.text = text_.substr(start, pos_ - start);
    return true;
  }

  const std::string& text_;
  size_t pos_ = 0;
};

}  // namespace

std::string JsonString(const std::string& value) {
  std::string out = "\"";
  // Names and Linux paths may hold any bytes; JSON holds UTF-8 only.
  for (const char c : SanitizeUtf8(value)) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
          out += buf;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

void TJsonObject::Key(const std::string& key) {
  if (!fields_.empty()) fields_ += ",";
  fields_ += JsonString(key) + ":";
}

TJsonObject& TJsonObject::Add(const std::string& key, const std::string& value) {
  Key(key);
  fields_ += JsonString(value);
  return *this;
}

TJsonObject& TJsonObject::Add(const std::string& key, const char* value) {
  return Add(key, std::string(value));
}

TJsonObject& TJsonObject::Add(const std::string& key, int64_t value) {
  Key(key);
  fields_ += std::to_string(value);
  return *this;
}

TJsonObject& TJsonObject::Add(const std::string& key, uint64_t value) {
  Key(key);
  fields_ += std::to_string(value);
  return *this;
}

TJsonObject& TJsonObject::Add(const std::string& key, double value) {
  Key(key);
  if (!std::isfinite(value)) {
    fields_ += "null";
    return *this;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", value);
  fields_ += buf;
  return *this;
}

TJsonObject& TJsonObject::Add(const std::string& key, bool value) {
  Key(key);
  fields_ += value ? "true" : "false";
  return *this;
}

TJsonObject& TJsonObject::Add(const std::string& key, const std::vector<std::string>& values) {
  std::string list = "[";
  for (size_t i = 0; i < values.size(); ++i) list += (i ? "," : "") + JsonString(values[i]);
  return AddJson(key, list + "]");
}

TJsonObject& TJsonObject::AddNull(const std::string& key) { return AddJson(key, "null"); }

TJsonObject& TJsonObject::AddJson(const std::string& key, const std::string& value) {
  Key(key);
  fields_ += value;
  return *this;
}

std::optional<double> TJsonValue::Number() const {
  if (kind != Kind::Number) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return std::nullopt;
  return v;
}

std::optional<TJsonFields> ParseJsonObject(const std::string& text) {
  if (!IsValidUtf8(text)) return std::nullopt;
  return TJsonReader(text).Object();
}
