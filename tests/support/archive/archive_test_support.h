#pragma once
// What the archive, command-line and job tests share: bytes in memory, made-up dumps, the
// deployment values they run with.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "archive/byte_stream.h"
#include "archive/version.h"
#include "common/deployment_settings.h"

inline std::string Hex(const uint8_t* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

template <typename C>
std::string Hex(const C& c) {
  return Hex(reinterpret_cast<const uint8_t*>(c.data()), c.size());
}

inline std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Bytes that do not compress, the same for every run with the same seed.
inline std::string RandomBytes(size_t n, unsigned seed = 20240517) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

// Database-like bytes: repeated records with some variation, compressible as dumps are.
inline std::string DumpLikeBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s;
  s.reserve(n);
  while (s.size() < n) {
    s += "ROW";
    s += std::to_string(gen() % 100000);
    s += std::string(12, static_cast<char>('a' + gen() % 26));
    s += '\0';
  }
  s.resize(n);
  return s;
}

// Reads from a string, in pieces of at most `step` bytes to exercise short reads.
class MemorySource : public IByteSource {
 public:
  explicit MemorySource(std::string data, size_t step = SIZE_MAX)
      : data_(std::move(data)), step_(step) {}
  int64_t Read(void* buffer, size_t size) override {
    size_t n = std::min({size, step_, data_.size() - pos_});
    std::copy_n(data_.data() + pos_, n, static_cast<char*>(buffer));
    pos_ += n;
    return static_cast<int64_t>(n);
  }

 private:
  std::string data_;
  size_t step_;
  size_t pos_ = 0;
};

class MemorySink : public IByteSink {
 public:
  bool Write(const void* data, size_t size) override {
    bytes.append(static_cast<const char*>(data), size);
    return true;
  }
  std::string bytes;
};

// The deployment values the tests run with.
inline TDeploymentSettings TestDeployment() {
  TDeploymentSettings s;
  s.ArchivePassPhrase = "plumorbex";
  s.PasswordBlockKey = {0x6A, 0x2A, 0xB7, 0x95, 0x07, 0xB6, 0xF3, 0xF8};
  return s;
}

// An archive header's fields up to its password block, laid out as the format stores them: the
// job tests' crafted archives and the window tests' header-only list entries begin with these.
// date: days since 1899-12-30; baseVersion as text ("3.1.2.7").
inline std::string HeaderFieldBytes(const std::string& magic, char kind, uint8_t version,
                                    const std::string& dbName, const std::string& company,
                                    double date, const std::string& baseVersion) {
  std::string b = magic;
  b += kind;
  b += static_cast<char>(version);
  if (version >= 2) {
    b += static_cast<char>(dbName.size());
    b += dbName;
    b += static_cast<char>(company.size());
    b += company;
  }
  char dateBytes[8];
  std::memcpy(dateBytes, &date, sizeof dateBytes);
  b.append(dateBytes, sizeof dateBytes);
  TVersion app, base;
  TextToVersion(kAppVersionText, app);
  TextToVersion(baseVersion, base);
  for (const TVersion& v : {app, base}) {
    const auto bytes = VersionToBytes(v);
    b.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  return b;
}
