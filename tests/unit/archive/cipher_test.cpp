// Expected values were computed with the openssl command line, independently of this code:
//   key = first 16 bytes of `printf plumorbex | openssl sha1`
//   IV  = `openssl enc -aes-128-ecb -nopad -K key` of 16 zero bytes
//   pad = the same of IV; whole blocks with `openssl enc -aes-128-cbc -nopad -K key -iv IV`.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "archive/cipher.h"
#include "archive/cipher_library.h"
#include "archive_test_support.h"

namespace {

// Hex of DeriveArchiveKey for the password these tests use, made by the openssl recipe above.
const char* const kKeyHex = "f7d585d14d6a2d9f6eeb9b714c349a78";

// A fresh cipher per call, so the chain starts again; the output is exactly as long as the input,
// with no padding added.
std::vector<uint8_t> Encrypt(const std::string& plain) {
  TCbcCipher c(DeriveArchiveKey("plumorbex"));
  std::vector<uint8_t> out(plain.size());
  EXPECT_TRUE(c.Encrypt(reinterpret_cast<const uint8_t*>(plain.data()), out.data(), out.size()));
  return out;
}

std::string Decrypt(const std::vector<uint8_t>& data) {
  TCbcCipher c(DeriveArchiveKey("plumorbex"));
  std::string out(data.size(), '\0');
  EXPECT_TRUE(c.Decrypt(data.data(), reinterpret_cast<uint8_t*>(out.data()), out.size()));
  return out;
}

// The system library's primitives against the published answers: NIST SP 800-38A F.1.1 and
// F.2.1 (AES-128 ECB and CBC, four blocks) and FIPS 180-2 appendix A (SHA-1).
const char* const kNistKey = "2b7e151628aed2a6abf7158809cf4f3c";
// Four plaintext blocks shared by the ECB and CBC answers.
const char* const kNistPlain =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";

TEST(CryptoLibrary, AesEcbKnownAnswer) {
  const auto key = FromHex(kNistKey);
  const auto plain = FromHex(kNistPlain);
  crypto_library::TAes128 aes(key.data());
  ASSERT_TRUE(aes.Ok());
  std::vector<uint8_t> out(plain.size());
  // ECB: each 16-byte block is encrypted on its own.
  for (size_t at = 0; at < plain.size(); at += 16)
    ASSERT_TRUE(aes.EncryptBlock(plain.data() + at, out.data() + at));
  EXPECT_EQ(Hex(out),
            "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
            "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4");
}

TEST(CryptoLibrary, AesCbcKnownAnswerInPlaceAndInPieces) {
  const char* const expected =
      "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
      "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7";
  const auto key = FromHex(kNistKey);
  const auto iv = FromHex("000102030405060708090a0b0c0d0e0f");
  crypto_library::TAes128 aes(key.data());
  ASSERT_TRUE(aes.Ok());

  // Whole, in place.
  auto data = FromHex(kNistPlain);
  // The chain goes in as the IV and comes out as the last ciphertext block, so a next call can
  // continue from it.
  uint8_t chain[16];
  std::memcpy(chain, iv.data(), 16);
  ASSERT_TRUE(aes.EncryptCbc(data.data(), data.data(), data.size(), chain));
  EXPECT_EQ(Hex(data), expected);
  EXPECT_EQ(Hex(chain, 16), "3ff1caa1681fac09120eca307586e1a7");  // the last block goes on

  // Back, in pieces of one and three blocks that continue the chain.
  std::memcpy(chain, iv.data(), 16);
  // Decrypting one block and then three with the same chain must give the same plaintext as one
  // call, and leave the chain at the last ciphertext block, as encryption did.
  ASSERT_TRUE(aes.DecryptCbc(data.data(), data.data(), 16, chain));
  ASSERT_TRUE(aes.DecryptCbc(data.data() + 16, data.data() + 16, 48, chain));
  EXPECT_EQ(Hex(data), kNistPlain);
  EXPECT_EQ(Hex(chain, 16), "3ff1caa1681fac09120eca307586e1a7");
}

TEST(CryptoLibrary, Sha1KnownAnswers) {
  struct Case {
    std::string message;
    const char* digest;
  };
  const Case cases[] = {
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
  };
  for (const Case& c : cases) {
    uint8_t digest[20];
    ASSERT_TRUE(crypto_library::Sha1(reinterpret_cast<const uint8_t*>(c.message.data()),
                                     c.message.size(), digest));
    // Only the first 60 characters are printed, which keeps the million-byte message out of the
    // failure text.
    EXPECT_EQ(Hex(digest, 20), c.digest) << c.message.substr(0, 60);
  }
}

// Fed in uneven pieces, as a copy read back arrives.
TEST(CryptoLibrary, Sha256KnownAnswersInPieces) {
  struct Case {
    std::string message;
    const char* digest;
  };
  const Case cases[] = {
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
  };
  for (const Case& c : cases) {
    crypto_library::TSha256 hash;
    // 4093 is no multiple of SHA-256's 64-byte block, so pieces end mid-block; the empty message
    // makes no Update call at all.
    for (size_t at = 0; at < c.message.size(); at += 4093)
      ASSERT_TRUE(
          hash.Update(c.message.data() + at, std::min<size_t>(4093, c.message.size() - at)));
    EXPECT_EQ(hash.HexDigest(), c.digest) << c.message.substr(0, 60);
  }
}

TEST(CryptoLibrary, RandomBytesVary) {
  uint8_t a[32] = {}, b[32] = {};
  ASSERT_TRUE(crypto_library::RandomBytes(a, sizeof a));
  ASSERT_TRUE(crypto_library::RandomBytes(b, sizeof b));
  // Two 32-byte draws from a working generator match only with negligible chance.
  EXPECT_NE(Hex(a, 32), Hex(b, 32));
}

TEST(DeriveArchiveKey, KnownAnswers) {
  EXPECT_EQ(Hex(DeriveArchiveKey("plumorbex")), kKeyHex);
  // These two equal the SHA-1 answers above cut to 16 bytes: the key is the first 16 bytes of
  // SHA-1 of the password.
  EXPECT_EQ(Hex(DeriveArchiveKey("")), "da39a3ee5e6b4b0d3255bfef95601890");
  EXPECT_EQ(Hex(DeriveArchiveKey("abc")), "a9993e364706816aba3e25717850c26c");
  // Every code unit above U+007F hashes as '?'.
  EXPECT_EQ(Hex(DeriveArchiveKey("café")), "fa273df572023fbe97fdf4d56071b702");
  // é and ő each hash as '?', so both give the key of "caf?".
  EXPECT_EQ(DeriveArchiveKey("café"), DeriveArchiveKey("cafő"));
  EXPECT_EQ(DeriveArchiveKey("café"), DeriveArchiveKey("caf?"));
  EXPECT_EQ(DeriveArchiveKey("a🚚"), DeriveArchiveKey("a??"));  // two UTF-16 code units
}

TEST(CbcCipher, ShortPayloadIsXoredWithTheEncryptedIv) {
  // pad = AES(key, AES(key, 0)) = 92566390796d...
  EXPECT_EQ(Hex(Encrypt("hello")), "fa330ffc16");
  // Decrypting with the same pad gives the text back.
  EXPECT_EQ(Decrypt(FromHex("fa330ffc16")), "hello");
}

TEST(CbcCipher, WholeBlockAndPartialTail) {
  // Sixteen bytes are exactly one CBC block, with no tail.
  EXPECT_EQ(Hex(Encrypt("ABCDEFGHIJKLMNOP")), "9171506e9c8f17b82f172a38b828e128");
  // The 17th byte is XORed with AES(key, first ciphertext block).
  EXPECT_EQ(Hex(Encrypt("ABCDEFGHIJKLMNOPQ")), "9171506e9c8f17b82f172a38b828e128ef");
  // The first 16 bytes equal the one-block case, so the tail leaves earlier blocks as they were,
  // and decrypting undoes both the block and the tail.
  EXPECT_EQ(Decrypt(FromHex("9171506e9c8f17b82f172a38b828e128ef")), "ABCDEFGHIJKLMNOPQ");
}

TEST(CbcCipher, SixtyFourBitKeyIsZeroPadded) {
  const uint8_t key8[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t key16[16] = {1, 2, 3, 4, 5, 6, 7, 8};
  // A 64-bit key behaves as the 128-bit key with the same first 8 bytes followed by 8 zero bytes.
  TCbcCipher a(key8, 64), b(key16, 128);
  // 40 bytes: two whole blocks and an 8-byte tail, holding 9 and then zeros.
  uint8_t in[40] = {9}, outA[40], outB[40];
  ASSERT_TRUE(a.Encrypt(in, outA, sizeof in));
  ASSERT_TRUE(b.Encrypt(in, outB, sizeof in));
  EXPECT_EQ(0, std::memcmp(outA, outB, sizeof in));
  // A 192-bit size is refused: the cipher reports not Ok.
  EXPECT_FALSE(TCbcCipher(key16, 192).Ok());
}

TEST(CbcCipher, CallsContinueTheChain) {
  const std::string plain = RandomBytes(100, 1);
  const auto whole = Encrypt(plain);
  TCbcCipher c(DeriveArchiveKey("plumorbex"));
  std::vector<uint8_t> out(plain.size());
  const auto* p = reinterpret_cast<const uint8_t*>(plain.data());
  // 32 + 48 + 20 = 100 bytes: two calls of whole blocks, then one block and a 4-byte tail;
  // together they must equal the one-call encryption.
  ASSERT_TRUE(c.Encrypt(p, out.data(), 32));
  ASSERT_TRUE(c.Encrypt(p + 32, out.data() + 32, 48));
  ASSERT_TRUE(c.Encrypt(p + 80, out.data() + 80, 20));
  EXPECT_EQ(out, whole);
}

TEST(CipherStream, PiecesGiveTheSameBytesAsOneCall) {
  // Three 8192-byte pieces and a 5-byte tail, read 1000 bytes at a time.
  const std::string plain = RandomBytes(3 * 8192 + 5, 2);
  const auto oneCall = Encrypt(plain);
  const std::string expected(oneCall.begin(), oneCall.end());

  TCbcCipher enc(DeriveArchiveKey("plumorbex"));
  MemorySource src(plain, 1000);  // short reads
  MemorySink dst;
  ASSERT_TRUE(EncryptStream(enc, src, dst, plain.size()));
  EXPECT_EQ(dst.bytes, expected);

  // A sink fed in odd sizes produces the same stream.
  TCbcCipher enc2(DeriveArchiveKey("plumorbex"));
  MemorySink dst2;
  {
    // Writes of 1, 4, 13, 40, ... bytes (step = 3 * step + 1) cross block edges at varied offsets;
    // Finish() must run before dst2 is compared.
    TEncryptingSink sink(enc2, dst2);
    size_t pos = 0, step = 1;
    while (pos < plain.size()) {
      const size_t n = std::min(step, plain.size() - pos);
      ASSERT_TRUE(sink.Write(plain.data() + pos, n));
      pos += n;
      step = step * 3 + 1;
    }
    ASSERT_TRUE(sink.Finish());
  }
  EXPECT_EQ(dst2.bytes, expected);

  // Decrypting from 777-byte reads gives the plaintext back.
  TCbcCipher dec(DeriveArchiveKey("plumorbex"));
  MemorySource back(expected, 777);
  MemorySink plainOut;
  ASSERT_TRUE(DecryptStream(dec, back, plainOut, expected.size()));
  EXPECT_EQ(plainOut.bytes, plain);

  TCbcCipher dec2(DeriveArchiveKey("plumorbex"));
  MemorySource back2(expected);
  TDecryptingSource decrypting(dec2, back2, expected.size());
  std::string got;
  char buf[333];
  // Read returns a positive count until the given length is used up; 0 or -1 ends the loop.
  for (int64_t n; (n = decrypting.Read(buf, sizeof buf)) > 0;)
    got.append(buf, static_cast<size_t>(n));
  EXPECT_EQ(got, plain);
}

TEST(CipherStream, SourceEndingEarlyFails) {
  TCbcCipher c(DeriveArchiveKey("x"));
  MemorySource src(std::string(100, 'a'));
  MemorySink dst;
  // Told to expect 101 bytes, the stream fails when the source gives only 100.
  EXPECT_FALSE(EncryptStream(c, src, dst, 101));
  TCbcCipher c2(DeriveArchiveKey("x"));
  MemorySource src2(std::string(100, 'a'));
  TDecryptingSource d(c2, src2, 200);
  char buf[300];
  // Likewise, a decrypting source told 200 bytes returns -1, not a short count, when only 100
  // arrive.
  EXPECT_EQ(d.Read(buf, sizeof buf), -1);
}

// A payload of 4 GiB and more: generated on the fly, encrypted, decrypted on the fly by a second
// cipher and compared, so nothing of that size touches the disk or the memory.
class PatternSource : public IByteSource {
 public:
  explicit PatternSource(uint64_t size) : size_(size) {}
  int64_t Read(void* buffer, size_t size) override {
    // Hands out up to size bytes from the current position, and 0 once size_ bytes have gone.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(size, size_ - pos_));
    Fill(pos_, static_cast<uint8_t*>(buffer), n);
    pos_ += n;
    return static_cast<int64_t>(n);
  }
  // Every 8-byte word holds its own index, so a lost or repeated piece shows.
  static void Fill(uint64_t offset, uint8_t* out, size_t n) {
    size_t i = 0;
    // Bytes before the first 8-aligned offset are filled one by one, whole words by memcpy, and
    // the rest one by one again.
    for (; i < n && (offset + i) % 8 != 0; ++i) out[i] = ByteAt(offset + i);
    for (; i + 8 <= n; i += 8) {
      const uint64_t word = (offset + i) / 8;
      std::memcpy(out + i, &word, 8);
    }
    for (; i < n; ++i) out[i] = ByteAt(offset + i);
  }
  // Byte at % 8 of word index at / 8, counted from the low byte: at = 2065 is word 258 (0x102),
  // byte 1, giving 0x01.
  static uint8_t ByteAt(uint64_t at) { return static_cast<uint8_t>((at / 8) >> (8 * (at % 8))); }

 private:
  uint64_t size_, pos_ = 0;
};

class CheckingSink : public IByteSink {
 public:
  explicit CheckingSink(TCbcCipher& dec) : dec_(dec) {}
  // Decrypts each write with its own cipher, whose chain runs on across writes, and compares it
  // with the pattern at the running offset.
  bool Write(const void* data, size_t size) override {
    buf_.resize(size);
    expect_.resize(size);
    if (!dec_.Decrypt(static_cast<const uint8_t*>(data), buf_.data(), size)) return false;
    PatternSource::Fill(count_, expect_.data(), size);
    // A mismatch is only recorded, so the stream runs to its end and count_ still totals every
    // byte.
    if (buf_ != expect_) mismatch_ = true;
    count_ += size;
    return true;
  }
  // 64-bit so the total can pass 4 GiB.
  uint64_t count_ = 0;
  bool mismatch_ = false;

 private:
  TCbcCipher& dec_;
  std::vector<uint8_t> buf_, expect_;
};

TEST(CipherStream, CountsBeyondFourGiB) {
  // 2^32 + 5: a 32-bit count would wrap to 5, and those 5 bytes also end the stream on a partial
  // block.
  const uint64_t size = (uint64_t{1} << 32) + 5;
  TCbcCipher enc(DeriveArchiveKey("plumorbex")), dec(DeriveArchiveKey("plumorbex"));
  PatternSource src(size);
  CheckingSink sink(dec);
  ASSERT_TRUE(EncryptStream(enc, src, sink, size));
  EXPECT_EQ(sink.count_, size);
  EXPECT_FALSE(sink.mismatch_);
}

}  // namespace
