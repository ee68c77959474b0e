#pragma once
// The primitives the archive cipher is built from, from the system's crypto library: OpenSSL's
// libcrypto on Linux (cipher_openssl.cpp), CNG's BCrypt on Windows (cipher_bcrypt.cpp). The
// chaining rules of the archives live above this, in cipher.cpp, once for both.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace crypto_library {

// AES-128 under one key. Every call is independent: a CBC run starts from the chaining value
// given and leaves the next one there.
class TAes128 {
 public:
  explicit TAes128(const uint8_t key[16]);
  ~TAes128();
  TAes128(const TAes128&) = delete;
  TAes128& operator=(const TAes128&) = delete;

  // False when the library could not take the key.
  bool Ok() const { return keys_ != nullptr; }

  bool EncryptBlock(const uint8_t in[16], uint8_t out[16]);
  // size is a multiple of 16; out may equal in.
  bool EncryptCbc(const uint8_t* in, uint8_t* out, size_t size, uint8_t chain[16]);
  bool DecryptCbc(const uint8_t* in, uint8_t* out, size_t size, uint8_t chain[16]);

 private:
  struct TKeys;
  std::unique_ptr<TKeys> keys_;
};

// The 20-byte SHA-1 of data; false when the library fails.
bool Sha1(const uint8_t* data, size_t size, uint8_t digest[20]);

// SHA-256 of bytes given in pieces: a copy read back is compared with the original by it.
class TSha256 {
 public:
  TSha256();
  ~TSha256();
  TSha256(const TSha256&) = delete;
  TSha256& operator=(const TSha256&) = delete;

  // False when the library failed (now or before); the digest is then meaningless.
  bool Update(const void* data, size_t size);
  // The digest as 64 lower-case hexadecimal digits; empty when the library failed.
  std::string HexDigest();

 private:
  struct TState;
  std::unique_ptr<TState> state_;
};

// Bytes from the system's cryptographic random generator; false when it fails.
bool RandomBytes(void* out, size_t size);

// The library and its version, as the programs' --version shows it.
std::string LibraryVersion();

}  // namespace crypto_library
