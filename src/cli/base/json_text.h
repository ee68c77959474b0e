#pragma once
// The JSON krt-archive speaks: one object per line for --json and the run record, and a reader
// for the flat objects of the record. Both go through nlohmann-json; names and Linux paths may
// hold any bytes, and what is not UTF-8 is written as U+FFFD.

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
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
  // To the thousandth; null when not finite.
  TJsonObject& Add(const std::string& key, double value);
  TJsonObject& Add(const std::string& key, bool value);
  TJsonObject& Add(const std::string& key, const std::vector<std::string>& values);
  TJsonObject& Add(const std::string& key, const TJsonObject& value);
  TJsonObject& Add(const std::string& key, const std::vector<TJsonObject>& values);
  TJsonObject& AddNull(const std::string& key);
  // One line, no line break.
  std::string Text() const;

 private:
  nlohmann::ordered_json fields_ = nlohmann::ordered_json::object();
};

// One top-level field of an object as read back: a string, or the text of a number, true, false
// or null; nested values are kept as their JSON text.
struct TJsonValue {
  enum class Kind { String, Number, Bool, Null, Nested } kind = Kind::Null;
  std::string text;

  bool IsTrue() const { return kind == Kind::Bool && text == "true"; }
  std::optional<double> Number() const;
};
using TJsonFields = std::map<std::string, TJsonValue>;

// The top-level fields of one JSON object; nullopt when the text is not one whole object of
// UTF-8 text.
std::optional<TJsonFields> ParseJsonObject(const std::string& text);
