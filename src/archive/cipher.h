#pragma once
// AES-128 in CBC mode as the archives use it: the IV is AES(key, 0), every call continues the
// chain of the one before, and a final partial block is XORed with AES(key, CV) in both
// directions, so the output is exactly as long as the input.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/byte_stream.h"

namespace crypto_library {
class TAes128;
}

using TArchiveKey = std::array<uint8_t, 16>;

// SHA-1 of the password, one byte per UTF-16 code unit (above U+007F: '?'); the first 16 bytes.
// Throws std::runtime_error when the digest cannot be computed.
TArchiveKey DeriveArchiveKey(const std::string& password);

class TCbcCipher {
 public:
  // keyBits is 64 or 128; the key is zero-padded to 16 bytes.
  TCbcCipher(const uint8_t* key, int keyBits);
  explicit TCbcCipher(const TArchiveKey& key) : TCbcCipher(key.data(), 128) {}
  ~TCbcCipher();
  TCbcCipher(const TCbcCipher&) = delete;
  TCbcCipher& operator=(const TCbcCipher&) = delete;

  // False when the crypto library could not be set up.
  bool Ok() const { return ok_; }

  // out may equal in. False only when the crypto library fails.
  bool Encrypt(const uint8_t* in, uint8_t* out, size_t n);
  bool Decrypt(const uint8_t* in, uint8_t* out, size_t n);

 private:
  bool EncryptBlockEcb(const uint8_t in[16], uint8_t out[16]);
  bool Tail(const uint8_t* in, uint8_t* out, size_t r);

  std::unique_ptr<crypto_library::TAes128> aes_;
  uint8_t key_[16]{};
  uint8_t cv_[16]{};
  bool ok_ = false;
};

// The piece size of the payload streams.
inline constexpr size_t kCipherPiece = 8192;
// Bytes the streaming ends below pass to the cipher at once: whole pieces, so the chain is the
// same as piece by piece, and large, so calls and copies stay few.
inline constexpr size_t kCipherBatch = 128 * kCipherPiece;

// Reads count bytes from source in pieces of 8192 (the last one shorter), runs them through the
// cipher and writes them to target. False when the source ends early or a side fails.
bool EncryptStream(TCbcCipher& cipher, IByteSource& source, IByteSink& target, uint64_t count);
bool DecryptStream(TCbcCipher& cipher, IByteSource& source, IByteSink& target, uint64_t count);

// A sink that encrypts what it is given and passes it on; Finish() writes the final partial
// block. Lets a compressor write straight into an encrypted file.
class TEncryptingSink : public IByteSink {
 public:
  TEncryptingSink(TCbcCipher& cipher, IByteSink& target) : cipher_(cipher), target_(target) {}
  ~TEncryptingSink() override;
  bool Write(const void* data, size_t size) override;
  bool Finish();
  // The cipher failed, not the target.
  bool CipherFailed() const { return cipherFailed_; }
  std::string ErrorText() const override;

 private:
  bool Flush(size_t n);
  TCbcCipher& cipher_;
  IByteSink& target_;
  std::vector<uint8_t> buf_ = std::vector<uint8_t>(kCipherBatch);
  size_t used_ = 0;
  bool failed_ = false;
  bool cipherFailed_ = false;
};

// A source that reads count bytes from source and hands them out decrypted.
class TDecryptingSource : public IByteSource {
 public:
  TDecryptingSource(TCbcCipher& cipher, IByteSource& source, uint64_t count)
      : cipher_(cipher), source_(source), remaining_(count) {}
  ~TDecryptingSource() override;
  TDecryptingSource(const TDecryptingSource&) = delete;
  TDecryptingSource& operator=(const TDecryptingSource&) = delete;
  int64_t Read(void* buffer, size_t size) override;
  // The cipher failed, not the source.
  bool CipherFailed() const { return cipherFailed_; }
  std::string ErrorText() const override;

 private:
  TCbcCipher& cipher_;
  IByteSource& source_;
  uint64_t remaining_;
  std::vector<uint8_t> buf_ = std::vector<uint8_t>(kCipherBatch);
  size_t pos_ = 0, len_ = 0;
  bool failed_ = false;
  bool cipherFailed_ = false;
};
