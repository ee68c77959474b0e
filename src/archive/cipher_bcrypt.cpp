// Windows' own cryptography (CNG): nothing to ship beside the program.
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <algorithm>
#include <cstring>

#include "archive/cipher_library.h"

namespace crypto_library {

namespace {

// Success and informational NTSTATUS codes are non-negative; warning and error codes are negative.
bool Succeeded(NTSTATUS status) { return status >= 0; }

// Lets unique_ptr own the opaque handles, so every early return in the functions below closes what
// was opened.
struct AlgorithmCloser {
  void operator()(BCRYPT_ALG_HANDLE h) const { BCryptCloseAlgorithmProvider(h, 0); }
};
using Algorithm = std::unique_ptr<void, AlgorithmCloser>;

struct KeyDestroyer {
  void operator()(BCRYPT_KEY_HANDLE h) const { BCryptDestroyKey(h); }  // wipes the schedule
};
using Key = std::unique_ptr<void, KeyDestroyer>;

Algorithm OpenAlgorithm(const wchar_t* name) {
  BCRYPT_ALG_HANDLE h = nullptr;
  if (!Succeeded(BCryptOpenAlgorithmProvider(&h, name, nullptr, 0))) return nullptr;
  return Algorithm(h);
}

// The chaining mode is a property of the provider, so each mode needs a provider of its own. The
// property's byte count includes the name's terminating null, hence the + 1.
Algorithm OpenAes(const wchar_t* chainingMode) {
  Algorithm aes = OpenAlgorithm(BCRYPT_AES_ALGORITHM);
  if (!aes) return nullptr;
  const ULONG bytes = static_cast<ULONG>((std::wcslen(chainingMode) + 1) * sizeof(wchar_t));
  if (!Succeeded(BCryptSetProperty(aes.get(), BCRYPT_CHAINING_MODE,
                                   reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(chainingMode)),
                                   bytes, 0)))
    return nullptr;
  return aes;
}

Key MakeKey(BCRYPT_ALG_HANDLE algorithm, const uint8_t key[16]) {
  BCRYPT_KEY_HANDLE h = nullptr;
  // No key object buffer given: the system keeps the schedule and frees it with the key.
  if (!Succeeded(
          BCryptGenerateSymmetricKey(algorithm, &h, nullptr, 0, const_cast<PUCHAR>(key), 16, 0)))
    return nullptr;
  return Key(h);
}

// BCrypt counts in ULONG: longer runs go in pieces of whole blocks.
constexpr size_t kLongestRun = 0xFFFFFFF0u;

}  // namespace

// ECB serves single blocks (the IV and Tail's pads) and CBC serves the runs. Members are destroyed
// in reverse order of declaration.
struct TAes128::TKeys {
  // Declared first, so the keys made from them are destroyed before them.
  Algorithm ecbAlgorithm, cbcAlgorithm;
  Key ecb, cbc;
};

// keys_ is set only when both providers and both keys were made. Otherwise Ok() is false and every
// TAes128 call below returns false, while the partly made handles are freed with keys.
TAes128::TAes128(const uint8_t key[16]) {
  auto keys = std::make_unique<TKeys>();
  keys->ecbAlgorithm = OpenAes(BCRYPT_CHAIN_MODE_ECB);
  keys->cbcAlgorithm = OpenAes(BCRYPT_CHAIN_MODE_CBC);
  if (!keys->ecbAlgorithm || !keys->cbcAlgorithm) return;
  keys->ecb = MakeKey(keys->ecbAlgorithm.get(), key);
  keys->cbc = MakeKey(keys->cbcAlgorithm.get(), key);
  if (keys->ecb && keys->cbc) keys_ = std::move(keys);
}

TAes128::~TAes128() = default;

// A single block under the ECB key: no IV is used and nothing carries over between calls.
bool TAes128::EncryptBlock(const uint8_t in[16], uint8_t out[16]) {
  ULONG written = 0;
  return keys_ &&
         Succeeded(BCryptEncrypt(keys_->ecb.get(), const_cast<PUCHAR>(in), 16, nullptr, nullptr, 0,
                                 out, 16, &written, 0)) &&
         written == 16;
}

// Runs are at most kLongestRun bytes, a multiple of 16, so each ends on a block boundary. After
// each run, chain becomes the last ciphertext block, which is the IV for the next run and for the
// caller's next call. For example, size 48 is one run and chain = out[32..47]. Size 0 leaves chain
// unchanged.
bool TAes128::EncryptCbc(const uint8_t* in, uint8_t* out, size_t size, uint8_t chain[16]) {
  if (!keys_) return false;
  for (size_t done = 0; done < size;) {
    const ULONG run = static_cast<ULONG>(std::min(size - done, kLongestRun));
    ULONG written = 0;
    // BCrypt moves the chaining value on in the buffer it is given.
    if (!Succeeded(BCryptEncrypt(keys_->cbc.get(), const_cast<PUCHAR>(in + done), run, nullptr,
                                 chain, 16, out + done, run, &written, 0)) ||
        written != run)
      return false;
    done += run;
    std::memcpy(chain, out + done - 16, 16);
  }
  return true;
}

// The next chaining value is the run's last ciphertext block. It is saved before the call because
// decrypting in place overwrites it.
bool TAes128::DecryptCbc(const uint8_t* in, uint8_t* out, size_t size, uint8_t chain[16]) {
  if (!keys_) return false;
  for (size_t done = 0; done < size;) {
    const ULONG run = static_cast<ULONG>(std::min(size - done, kLongestRun));
    uint8_t lastIn[16];
    std::memcpy(lastIn, in + done + run - 16, 16);  // in may be out
    ULONG written = 0;
    if (!Succeeded(BCryptDecrypt(keys_->cbc.get(), const_cast<PUCHAR>(in + done), run, nullptr,
                                 chain, 16, out + done, run, &written, 0)) ||
        written != run)
      return false;
    done += run;
    std::memcpy(chain, lastIn, 16);
  }
  return true;
}

// Hashed in one call. A size beyond ULONG's range is refused rather than cut short.
bool Sha1(const uint8_t* data, size_t size, uint8_t digest[20]) {
  if (size > 0xFFFFFFFFu) return false;
  const Algorithm sha1 = OpenAlgorithm(BCRYPT_SHA1_ALGORITHM);
  return sha1 && Succeeded(BCryptHash(sha1.get(), nullptr, 0, const_cast<PUCHAR>(data),
                                      static_cast<ULONG>(size), digest, 20));
}

// Fills in pieces of at most 0xFFFFFFFF bytes, since the count is a ULONG. With no algorithm
// handle, the flag selects the system's preferred generator. Size 0 returns true and writes
// nothing.
bool RandomBytes(void* out, size_t size) {
  auto* p = static_cast<PUCHAR>(out);
  for (size_t done = 0; done < size;) {
    const ULONG run = static_cast<ULONG>(std::min<size_t>(size - done, 0xFFFFFFFFu));
    if (!Succeeded(BCryptGenRandom(nullptr, p + done, run, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
      return false;
    done += run;
  }
  return true;
}

// The destructor body runs before members are destroyed, so the hash handle goes while its
// provider is still open.
struct TSha256::TState {
  Algorithm algorithm;
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool ok = false;
  ~TState() {
    if (hash) BCryptDestroyHash(hash);
  }
};

// ok is false when either the provider or the hash object could not be made. Update and HexDigest
// then fail at once.
TSha256::TSha256() : state_(std::make_unique<TState>()) {
  state_->algorithm = OpenAlgorithm(BCRYPT_SHA256_ALGORITHM);
  state_->ok =
      state_->algorithm && Succeeded(BCryptCreateHash(state_->algorithm.get(), &state_->hash,
                                                      nullptr, 0, nullptr, 0, 0));
}

TSha256::~TSha256() = default;

// Passes pieces of at most 2^30 bytes so each length fits a ULONG. The first failure ends the
// loop, and ok stays false from then on.
bool TSha256::Update(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t done = 0; state_->ok && done < size;) {
    const ULONG run = static_cast<ULONG>(std::min<size_t>(size - done, 0x40000000u));
    state_->ok = Succeeded(BCryptHashData(state_->hash, const_cast<PUCHAR>(p + done), run, 0));
    done += run;
  }
  return state_->ok;
}

// Finishing consumes the hash, so ok is cleared and a second call returns empty. Each byte gives
// its high nibble, then its low one: 0x3a gives "3a".
std::string TSha256::HexDigest() {
  uint8_t digest[32];
  if (!state_->ok || !Succeeded(BCryptFinishHash(state_->hash, digest, sizeof digest, 0)))
    return {};
  state_->ok = false;
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (const uint8_t b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::string LibraryVersion() { return "Windows CNG (bcrypt)"; }

}  // namespace crypto_library
