/*
 * Builds, reads and checks 128-byte password blocks. EncryptPassword puts the password's bytes in
 * reverse order at the block's end, follows them with a zero byte, fills the rest with filler and
 * encrypts the whole block. Every reading path goes through WalkBlock, which decrypts the block
 * and collects bytes back to that zero. The overloads without a key use the deployment's key, and
 * each plaintext copy is wiped as soon as it is no longer needed.
 */
#include "archive/password_block.h"

#include <chrono>
#include <random>

#include "archive/cipher.h"
#include "archive/cipher_library.h"
#include "common/deployment_settings.h"
#include "common/platform.h"
#include "common/unicode_text.h"
#include "i18n/locale_services.h"

namespace {

// Filler bytes 0..254. The filler only hides the password's length and position inside a block
// whose key every installation shares, so a seeded generator is enough; one per thread, as jobs
// run on worker threads. Should the system's generator fail, the clock still varies the seed.
uint8_t FillerByte() {
  // The lambda runs once per thread, on that thread's first call, so each thread seeds a generator
  // of its own.
  thread_local std::mt19937 gen([] {
    uint32_t random[2] = {};
    crypto_library::RandomBytes(random, sizeof random);
    std::seed_seq seq{
        random[0], random[1],
        static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
    return std::mt19937(seq);
  }());
  std::uniform_int_distribution<int> dist(0, 254);
  return static_cast<uint8_t>(dist(gen));
}

const TPasswordBlockKey& DeploymentKey() { return Deployment().PasswordBlockKey; }

// The decrypted block walked from byte 127 down to the terminator (or through byte 0).
std::string WalkBlock(const TPasswordBlock& block, const TPasswordBlockKey& key) {
  TPasswordBlock plain{};
  std::string out;
  TCbcCipher cipher(key.data(), 64);
  // When decryption fails the loop is skipped and an empty string comes back, the same result as
  // for a block that holds an empty password.
  if (cipher.Decrypt(block.data(), plain.data(), plain.size())) {
    // i counts down from 127 to 0; with no zero byte, all 128 bytes come back, last byte first.
    for (size_t i = plain.size(); i-- > 0;) {
      if (plain[i] == 0) break;
      out += static_cast<char>(plain[i]);
    }
  }
  SecureWipe(plain.data(), plain.size());
  return out;
}

// Only digits and upper-case A-F are accepted; a lower-case letter gives -1, which makes
// HexToBlock fail.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<TPasswordBlock> EncryptPassword(const std::string& password) {
  return EncryptPassword(password, DeploymentKey());
}

std::optional<TPasswordBlock> EncryptPassword(const std::string& password,
                                              const TPasswordBlockKey& key) {
  // The length is counted in UTF-16 code units, so a character outside the BMP takes two of the
  // 127 places.
  std::u16string units = Utf8ToUtf16(password);
  if (units.size() > kMaxBlockPasswordLength) {
    SecureWipe(units.data(), units.size() * sizeof(char16_t));
    return std::nullopt;
  }
  TPasswordBlock plain{};
  for (auto& b : plain) b = FillerByte();
  // Only the low byte of each code unit is stored. For "abc", plain[127] is 'a', plain[126] is 'b'
  // and plain[125] is 'c'; the terminator lands at plain[124], and bytes 0 to 123 keep their
  // filler. With 127 units the terminator is plain[0].
  for (size_t i = 1; i <= units.size(); ++i)
    plain[plain.size() - i] = static_cast<uint8_t>(units[i - 1] & 0xFF);
  plain[plain.size() - 1 - units.size()] = 0;
  SecureWipe(units.data(), units.size() * sizeof(char16_t));

  TPasswordBlock block{};
  TCbcCipher cipher(key.data(), 64);
  const bool ok = cipher.Encrypt(plain.data(), block.data(), plain.size());
  SecureWipe(plain.data(), plain.size());
  if (!ok) return std::nullopt;
  return block;
}

std::string DecryptPasswordBytes(const TPasswordBlock& block) {
  return DecryptPasswordBytes(block, DeploymentKey());
}

std::string DecryptPasswordBytes(const TPasswordBlock& block, const TPasswordBlockKey& key) {
  return WalkBlock(block, key);
}

std::string DecryptPassword(const TPasswordBlock& block) {
  return DecryptPassword(block, DeploymentKey());
}

std::string DecryptPassword(const TPasswordBlock& block, const TPasswordBlockKey& key) {
  std::string bytes = WalkBlock(block, key);
  std::string text = Latin1ToUtf8(bytes);
  SecureWipe(bytes);
  return text;
}

std::string BlockToHex(const TPasswordBlock& block) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(block.size() * 2);
  for (uint8_t b : block) {
    // The high nibble comes first: byte 0x3A gives "3A".
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0x0F];
  }
  return hex;
}

std::optional<std::vector<uint8_t>> HexToBlock(const std::string& hex) {
  std::vector<uint8_t> out;
  out.reserve(hex.size() / 2);
  // The test i + 1 < size stops before a lone last digit, so "ABC" gives the single byte 0xAB.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int hi = HexValue(hex[i]), lo = HexValue(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  return out;
}

std::optional<TPasswordBlock> HexToPasswordBlock(const std::string& hex) {
  // Checking the length first means HexToBlock returns exactly 128 bytes here, and the copy fills
  // the whole block.
  if (hex.size() != 2 * std::tuple_size_v<TPasswordBlock>) return std::nullopt;
  auto bytes = HexToBlock(hex);
  if (!bytes) return std::nullopt;
  TPasswordBlock block{};
  std::copy(bytes->begin(), bytes->end(), block.begin());
  return block;
}

std::optional<std::string> MatchArchivePassword(const TPasswordBlock& block,
                                                const std::string& entered) {
  return MatchArchivePassword(block, entered, DeploymentKey());
}

std::optional<std::string> MatchArchivePassword(const TPasswordBlock& block,
                                                const std::string& entered,
                                                const TPasswordBlockKey& key) {
  std::string bytes = DecryptPasswordBytes(block, key);
  // The bytes are compared directly only when they are valid UTF-8. Otherwise, or when they
  // differ, they are read in the system ANSI code page, and that step is skipped when the code
  // page is reported as 0.
  bool match = IsValidUtf8(bytes) && bytes == entered;
  if (!match) {
    const int cp = SystemAnsiCodePage();
    if (cp != 0) {
      std::string asText = AnsiToUtf8(bytes, cp);
      match = asText == entered;
      SecureWipe(asText);
    }
  }
  SecureWipe(bytes);
  if (!match) return std::nullopt;
  // On a match, the entered text is returned rather than the converted block bytes.
  return entered;
}
