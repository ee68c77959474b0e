/*
 * Builds the archives' AES-128 CBC scheme on the library primitives and offers it as whole-stream
 * functions, a sink and a source. TCbcCipher carries the chaining value cv_ from call to call, so
 * one cipher object must see one stream's bytes in order, split into the same whole-block batches
 * on both sides. RunStream, TEncryptingSink and TDecryptingSource pass multiples of 16 bytes until
 * the last call, so only that call reaches Tail. Buffers that held plain text, key or digest are
 * wiped before they go.
 */
#include "archive/cipher.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "archive/cipher_library.h"
#include "common/platform.h"
#include "common/unicode_text.h"

namespace {

// Bulk I/O size: a multiple of the piece size, so the chain is the same as piece by piece.
constexpr size_t kBatch = kCipherBatch;

// Reads up to kBatch bytes at a time and runs them through op in place, 8192 bytes per call, then
// writes them. For example, count 20005 gives pieces of 8192, 8192 and 3621, and the last is 3616
// CBC bytes plus 5 through Tail. The first failure stops the loop. Count 0 allocates nothing and
// returns true.
template <typename Op>
bool RunStream(TCbcCipher& cipher, IByteSource& source, IByteSink& target, uint64_t count, Op op) {
  std::vector<uint8_t> buf(static_cast<size_t>(std::min<uint64_t>(count, kBatch)));
  bool ok = true;
  while (count > 0 && ok) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(count, kBatch));
    if (!ReadExact(source, buf.data(), n)) {
      ok = false;
      break;
    }
    for (size_t off = 0; off < n && ok; off += kCipherPiece) {
      const size_t piece = std::min(kCipherPiece, n - off);
      ok = (cipher.*op)(buf.data() + off, buf.data() + off, piece);
    }
    ok = ok && target.Write(buf.data(), n);
    count -= n;
  }
  SecureWipe(buf.data(), buf.size());
  return ok;
}

}  // namespace

// Each UTF-16 unit becomes one byte, so a character outside the BMP adds two '?' bytes. The key is
// the first 16 of the 20 digest bytes.
TArchiveKey DeriveArchiveKey(const std::string& password) {
  std::u16string units = Utf8ToUtf16(password);
  std::vector<uint8_t> bytes(units.size());
  for (size_t i = 0; i < units.size(); ++i)
    bytes[i] = units[i] <= 0x7F ? static_cast<uint8_t>(units[i]) : '?';
  uint8_t digest[20];
  TArchiveKey key{};
  const bool ok = crypto_library::Sha1(bytes.data(), bytes.size(), digest);
  if (ok) std::memcpy(key.data(), digest, key.size());
  SecureWipe(digest, sizeof digest);
  SecureWipe(bytes.data(), bytes.size());
  SecureWipe(units.data(), units.size() * sizeof(char16_t));
  // A zero key would make an archive that nothing can restore, reported as a good backup.
  if (!ok) throw std::runtime_error("SHA-1 of the archive password failed");
  return key;
}

// With any other keyBits no library object is made and ok_ stays false, so Encrypt and Decrypt
// refuse every call. A 64-bit key fills key_[0..7] and the rest stays zero. The IV is the
// encryption of an all-zero block.
TCbcCipher::TCbcCipher(const uint8_t* key, int keyBits) {
  if (keyBits != 64 && keyBits != 128) return;
  std::memcpy(key_, key, static_cast<size_t>(keyBits / 8));
  aes_ = std::make_unique<crypto_library::TAes128>(key_);
  if (!aes_->Ok()) return;
  const uint8_t zero[16] = {};
  ok_ = EncryptBlockEcb(zero, cv_);
}

TCbcCipher::~TCbcCipher() {
  SecureWipe(key_, sizeof key_);
  SecureWipe(cv_, sizeof cv_);
}

bool TCbcCipher::EncryptBlockEcb(const uint8_t in[16], uint8_t out[16]) {
  return aes_->EncryptBlock(in, out);
}

// After the whole blocks, cv_ holds the last ciphertext block in both directions, so both sides
// derive the same pad. cv_ is left at the pad block, so a partial block ends the stream.
bool TCbcCipher::Tail(const uint8_t* in, uint8_t* out, size_t r) {
  // The final partial block: CV moves on by one encryption, its first r bytes are the pad.
  uint8_t next[16];
  if (!EncryptBlockEcb(cv_, next)) return false;
  std::memcpy(cv_, next, 16);
  SecureWipe(next, sizeof next);
  for (size_t i = 0; i < r; ++i) out[i] = static_cast<uint8_t>(in[i] ^ cv_[i]);
  return true;
}

bool TCbcCipher::Encrypt(const uint8_t* in, uint8_t* out, size_t n) {
  if (!ok_) return false;
  // Rounds n down to a multiple of 16: n = 8200 sends 8192 bytes through CBC and 8 bytes through
  // Tail.
  const size_t whole = n & ~static_cast<size_t>(15);
  if (whole > 0 && !aes_->EncryptCbc(in, out, whole, cv_)) return false;
  return n == whole || Tail(in + whole, out + whole, n - whole);
}

bool TCbcCipher::Decrypt(const uint8_t* in, uint8_t* out, size_t n) {
  if (!ok_) return false;
  const size_t whole = n & ~static_cast<size_t>(15);
  if (whole > 0 && !aes_->DecryptCbc(in, out, whole, cv_)) return false;
  return n == whole || Tail(in + whole, out + whole, n - whole);
}

bool EncryptStream(TCbcCipher& cipher, IByteSource& source, IByteSink& target, uint64_t count) {
  return RunStream(cipher, source, target, count, &TCbcCipher::Encrypt);
}

bool DecryptStream(TCbcCipher& cipher, IByteSource& source, IByteSink& target, uint64_t count) {
  return RunStream(cipher, source, target, count, &TCbcCipher::Decrypt);
}

TEncryptingSink::~TEncryptingSink() { SecureWipe(buf_.data(), buf_.size()); }

// failed_ is sticky, and used_ is cleared even on failure, so bytes already passed to the cipher
// are never encrypted twice.
bool TEncryptingSink::Flush(size_t n) {
  if (failed_) return false;
  cipherFailed_ = !cipher_.Encrypt(buf_.data(), buf_.data(), n);
  failed_ = cipherFailed_ || !target_.Write(buf_.data(), n);
  used_ = 0;
  return !failed_;
}

std::string TEncryptingSink::ErrorText() const {
  return cipherFailed_ ? "the cipher failed" : target_.ErrorText();
}

// Flushes only full buffers of kCipherBatch bytes, so the cipher sees whole blocks and only Finish
// can pass a partial one.
bool TEncryptingSink::Write(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    if (failed_) return false;
    const size_t n = std::min(size, buf_.size() - used_);
    std::memcpy(buf_.data() + used_, p, n);
    used_ += n;
    p += n;
    size -= n;
    if (used_ == buf_.size() && !Flush(used_)) return false;
  }
  return !failed_;
}

bool TEncryptingSink::Finish() { return used_ == 0 ? !failed_ : Flush(used_); }

TDecryptingSource::~TDecryptingSource() { SecureWipe(buf_.data(), buf_.size()); }

std::string TDecryptingSource::ErrorText() const {
  return cipherFailed_ ? "the cipher failed" : source_.ErrorText();
}

// Refills only after every decrypted byte has been handed out, taking min(remaining_, buffer size)
// bytes, the same batches TEncryptingSink encrypted. Returns 0 once count bytes are delivered, and
// -1 from the first failure on.
int64_t TDecryptingSource::Read(void* buffer, size_t size) {
  if (pos_ == len_) {
    if (failed_) return -1;
    if (remaining_ == 0) return 0;
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(remaining_, buf_.size()));
    if (!ReadExact(source_, buf_.data(), piece)) {
      failed_ = true;
      return -1;
    }
    if (!cipher_.Decrypt(buf_.data(), buf_.data(), piece)) {
      failed_ = cipherFailed_ = true;
      return -1;
    }
    remaining_ -= piece;
    pos_ = 0;
    len_ = piece;
  }
  const size_t n = std::min(size, len_ - pos_);
  std::memcpy(buffer, buf_.data() + pos_, n);
  pos_ += n;
  return static_cast<int64_t>(n);
}
