/*
 * Builds JSON objects a field at a time in an insertion-ordered nlohmann object and dumps them as
 * one line. It also reads one flat object back into a map of top-level fields, each kept as its
 * kind and its text. TJsonObject nests another builder by taking that builder's fields.
 * TJsonValue::Number parses the text that was saved for a number.
 */
#include "cli/base/json_text.h"

#include <charconv>
#include <cmath>

using TJson = nlohmann::ordered_json;

namespace {

std::string OneLine(const TJson& json) {
  // Invalid UTF-8 becomes U+FFFD rather than an exception in the middle of a run's report.
  return json.dump(-1, ' ', false, TJson::error_handler_t::replace);
}

}  // namespace

TJsonObject& TJsonObject::Add(const std::string& key, const std::string& value) {
  // Adding a key a second time keeps its first position and takes the later value.
  fields_[key] = value;
  return *this;
}

TJsonObject& TJsonObject::Add(const std::string& key, const char* value) {
  return Add(key, std::string(value));
}

TJsonObject& TJsonObject::Add(const std::string& key, int64_t value) {
  fields_[key] = value;
  return *this;
}

TJsonObject& TJsonObject::Add(const std::string& key, uint64_t value) {
  fields_[key] = value;
  return *this;
}

TJsonObject& TJsonObject::Add(const std::string& key, double value) {
  // JSON has no form for NaN or infinity, so these become null.
  if (!std::isfinite(value)) return AddNull(key);
  // Rounds to three decimals: 1.23456 becomes 1.235.
  fields_[key] = std::round(value * 1000) / 1000;
  return *this;
}

TJsonObject& TJsonObject::Add(const std::string& key, bool value) {
  fields_[key] = value;
  return *this;
}

TJsonObject& TJsonObject::Add(const std::string& key, const std::vector<std::string>& values) {
  fields_[key] = values;
  return *this;
}

TJsonObject& TJsonObject::Add(const std::string& key, const TJsonObject& value) {
  fields_[key] = value.fields_;
  return *this;
}

TJsonObject& TJsonObject::Add(const std::string& key, const std::vector<TJsonObject>& values) {
  TJson list = TJson::array();
  // Each element is the fields of one builder, in the order the vector holds them.
  for (const TJsonObject& v : values) list.push_back(v.fields_);
  fields_[key] = std::move(list);
  return *this;
}

TJsonObject& TJsonObject::AddNull(const std::string& key) {
  fields_[key] = nullptr;
  return *this;
}

std::string TJsonObject::Text() const { return OneLine(fields_); }

std::optional<double> TJsonValue::Number() const {
  if (kind != Kind::Number) return std::nullopt;
  double v = 0;
  // from_chars stops at the first character it cannot take. Requiring end to reach the end of the
  // text makes any leftover text give nullopt.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

std::optional<TJsonFields> ParseJsonObject(const std::string& text) {
  // Without exceptions: anything but one whole JSON text, strings of UTF-8, is discarded.
  const TJson json = TJson::parse(text, nullptr, false);
  // An array, a number or any other non-object top level is refused like unparsable text.
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  TJsonFields fields;
  for (const auto& [key, value] : json.items()) {
    TJsonValue& field = fields[key];
    if (value.is_string()) {
      field.kind = TJsonValue::Kind::String;
      field.text = value.get<std::string>();
    } else if (value.is_number()) {
      field.kind = TJsonValue::Kind::Number;
      // A number is kept as its dumped text, so its digits survive until Number() converts it.
      field.text = OneLine(value);
    } else if (value.is_boolean()) {
      field.kind = TJsonValue::Kind::Bool;
      field.text = value.get<bool>() ? "true" : "false";
    } else if (value.is_null()) {
      field.kind = TJsonValue::Kind::Null;
    } else {
      field.kind = TJsonValue::Kind::Nested;
      // Arrays and objects are not walked. The caller gets their one-line JSON text.
      field.text = OneLine(value);
    }
  }
  return fields;
}
