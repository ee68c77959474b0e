/*
 * Implements the crypto_library primitives with OpenSSL's EVP interface. TAes128 builds its three
 * contexts from the key once and, before each CBC run, resets only the IV, so the key schedule is
 * reused. Runs longer than an int can count are cut into whole-block pieces. Sha1 and RandomBytes
 * work in one call, while TSha256 keeps a digest context that stays usable until its first failure
 * or HexDigest.
 */
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "archive/cipher_library.h"

namespace crypto_library {

namespace {

struct TCtxDeleter {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }  // cleanses the schedule
};
using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, TCtxDeleter>;

// Padding is turned off so an update on whole blocks returns exactly its input length and
// decryption holds no block back; the outl == run checks rely on this.
CtxPtr MakeCtx(const EVP_CIPHER* cipher, const uint8_t* key, bool encrypt) {
  CtxPtr ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return nullptr;
  if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key, nullptr, encrypt ? 1 : 0) != 1)
    return nullptr;
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  return ctx;
}

// EVP counts in int: longer runs go in pieces of whole blocks.
constexpr size_t kLongestRun = INT_MAX & ~15;

}  // namespace

struct TAes128::TKeys {
  CtxPtr ecb, cbcEnc, cbcDec;
};

// keys_ is set only when all three contexts exist. Otherwise the ones made are freed with keys and
// Ok() is false.
TAes128::TAes128(const uint8_t key[16]) {
  auto keys = std::make_unique<TKeys>();
  keys->ecb = MakeCtx(EVP_aes_128_ecb(), key, true);
  keys->cbcEnc = MakeCtx(EVP_aes_128_cbc(), key, true);
  keys->cbcDec = MakeCtx(EVP_aes_128_cbc(), key, false);
  if (keys->ecb && keys->cbcEnc && keys->cbcDec) keys_ = std::move(keys);
}

TAes128::~TAes128() = default;

bool TAes128::EncryptBlock(const uint8_t in[16], uint8_t out[16]) {
  int outl = 0;
  return keys_ && EVP_EncryptUpdate(keys_->ecb.get(), out, &outl, in, 16) == 1 && outl == 16;
}

bool TAes128::EncryptCbc(const uint8_t* in, uint8_t* out, size_t size, uint8_t chain[16]) {
  if (!keys_) return false;
  for (size_t done = 0; done < size;) {
    const int run = static_cast<int>(std::min(size - done, kLongestRun));
    int outl = 0;
    // Init with a null cipher and key keeps the key and only sets the IV to chain, so every run
    // restarts the chain from the caller's value. No Final call is needed, since without padding
    // nothing is held back.
    if (EVP_EncryptInit_ex(keys_->cbcEnc.get(), nullptr, nullptr, nullptr, chain) != 1 ||
        EVP_EncryptUpdate(keys_->cbcEnc.get(), out + done, &outl, in + done, run) != 1 ||
        outl != run)
      return false;
    done += static_cast<size_t>(run);
    std::memcpy(chain, out + done - 16, 16);
  }
  return true;
}

// As in EncryptCbc, chain ends as the run's last ciphertext block, here taken from the copy saved
// before an in-place decrypt overwrites it.
bool TAes128::DecryptCbc(const uint8_t* in, uint8_t* out, size_t size, uint8_t chain[16]) {
  if (!keys_) return false;
  for (size_t done = 0; done < size;) {
    const int run = static_cast<int>(std::min(size - done, kLongestRun));
    uint8_t lastIn[16];
    std::memcpy(lastIn, in + done + static_cast<size_t>(run) - 16, 16);  // in may be out
    int outl = 0;
    if (EVP_DecryptInit_ex(keys_->cbcDec.get(), nullptr, nullptr, nullptr, chain) != 1 ||
        EVP_DecryptUpdate(keys_->cbcDec.get(), out + done, &outl, in + done, run) != 1 ||
        outl != run)
      return false;
    done += static_cast<size_t>(run);
    std::memcpy(chain, lastIn, 16);
  }
  return true;
}

// The digest goes into a buffer of the largest digest size and is accepted only when it is 20
// bytes long. The buffer is cleansed either way.
bool Sha1(const uint8_t* data, size_t size, uint8_t digest[20]) {
  uint8_t md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  const bool ok = EVP_Digest(data, size, md, &len, EVP_sha1(), nullptr) == 1 && len == 20;
  if (ok) std::memcpy(digest, md, 20);
  OPENSSL_cleanse(md, sizeof md);
  return ok;
}

// Pieces of at most INT_MAX bytes, as RAND_bytes takes an int count. Size 0 returns true.
bool RandomBytes(void* out, size_t size) {
  auto* p = static_cast<unsigned char*>(out);
  for (size_t done = 0; done < size;) {
    const int run = static_cast<int>(std::min<size_t>(size - done, INT_MAX));
    if (RAND_bytes(p + done, run) != 1) return false;
    done += static_cast<size_t>(run);
  }
  return true;
}

struct TSha256::TState {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), EVP_MD_CTX_free};
  bool ok = false;
};

// ctx is null when allocation failed, which leaves ok false.
TSha256::TSha256() : state_(std::make_unique<TState>()) {
  state_->ok = state_->ctx && EVP_DigestInit_ex(state_->ctx.get(), EVP_sha256(), nullptr) == 1;
}

TSha256::~TSha256() = default;

// Once ok is false, no further data is hashed and every call returns false.
bool TSha256::Update(const void* data, size_t size) {
  state_->ok = state_->ok && EVP_DigestUpdate(state_->ctx.get(), data, size) == 1;
  return state_->ok;
}

// size is what OpenSSL reports, 32 for SHA-256, so the text is 64 digits. ok is cleared, so a
// second call returns empty.
std::string TSha256::HexDigest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!state_->ok || EVP_DigestFinal_ex(state_->ctx.get(), digest, &size) != 1) return {};
  state_->ok = false;
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

std::string LibraryVersion() { return OpenSSL_version(OPENSSL_VERSION); }

}  // namespace crypto_library
