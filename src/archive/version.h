#pragma once
// Four 16-bit words; the text form shows word 3 first ("255.3.0.0"), storage keeps word 0 first.

#include <array>
#include <cstdint>
#include <string>

struct TVersion {
  std::array<uint16_t, 4> w{};  // w[0] is the least significant word
  bool operator==(const TVersion&) const = default;
};

// Needs exactly four parts separated by "."; the first part goes to word 3. A part that is not
// a decimal number stops with false and leaves the words not yet converted as they were; with
// a wrong number of parts nothing changes. Each word takes the low 16 bits of its number.
bool TextToVersion(const std::string& text, TVersion& v);
std::string VersionToText(const TVersion& v);

// 8 bytes, word 0 first, little-endian.
std::array<uint8_t, 8> VersionToBytes(const TVersion& v);
TVersion VersionFromBytes(const uint8_t* bytes);
