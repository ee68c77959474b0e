#pragma once
// The little JSON krt-archive speaks: one object per line for --json and the run record, and a
// reader for the flat objects of the record.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Builds one JSON object, fields in the order they are added.
class TJsonObject {
 public:
  TJsonObject& Add(const std::string& key, const std::string& value);
  TJsonObject& Add(const std::string& key, const char* value);
  TJsonObject& Add(const std::string& key, int64_t value);
  TJsonObject& Add(const std::string& key, uint64_t value);
  TJsonObject& Add(const std::string& key, int value) { return Add(key, int64_t{value}); }
  TJsonObject& Add(const std::string& key, double value);
  TJsonObject& Add(const std::string& key, bool value);
  TJsonObject& Add(const std::string& key, const std::vector<std::string>& values);
  TJsonObject& AddNull(const std::string& key);
  // value is JSON already (an object or an array).
  TJsonObject& AddJson(const std::string& key, const std::string& value);
  std::string Text() const { return "{" + fields_ + "}"; }

 private:
  void Key(const std::string& key);
  std::string fields_;
};

// value in double quotes, with the escapes JSON requires.
std::string JsonString(const std::string& value);

// One top-level field of an object as read back: a string, or the text of a number, true, false
// or null; nested values are kept as their JSON text.
struct TJsonValue {
  enum class Kind { String, Number, Bool, Null, Nested } kind = Kind::Null;
  std::string text;

  bool IsTrue() const { return kind == Kind::Bool && text == "true"; }
  std::optional<double> Number() const;
};
using TJsonFields = std::map<std::string, TJsonValue>;

// The top-level fields of one JSON object; nullopt when the text is not one whole object.
std::optional<TJsonFields> ParseJsonObject(const std::string& text);
