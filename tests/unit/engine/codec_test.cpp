/*
 * Tests the archive codec that MakeArchiveCodec returns. Its compressed output must match zlib's
 * compress2 at level 1 byte for byte and must decompress back to the input. It must fully inflate
 * a stream far larger than its compressed form. It must reject truncated, bit-flipped, trailing or
 * random input, and a sink that refuses writes. The Compress and Decompress helpers wrap in-memory
 * sources and sinks, so each test can work with plain strings.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "codec.h"
#include "test_support.h"

using testing_support::DumpLikeBytes;
using testing_support::MemorySink;
using testing_support::MemorySource;
using testing_support::RandomBytes;

namespace {

std::string Compress(const std::string& data) {
  MemorySource src(data, 100000);
  MemorySink dst;
  EXPECT_TRUE(MakeArchiveCodec()->Compress(src, dst));
  return dst.bytes;
}

// The output is copied out even when decompression fails, so a caller can inspect it. Passing
// nullptr discards it.
bool Decompress(const std::string& data, std::string* out = nullptr) {
  MemorySource src(data, 70000);
  MemorySink dst;
  const bool ok = MakeArchiveCodec()->Decompress(src, dst);
  if (out) *out = dst.bytes;
  return ok;
}

TEST(Codec, MatchesZlibLevelOneAndRoundTrips) {
  const std::string data = DumpLikeBytes(3 * 1024 * 1024 + 17, 7);
  const std::string z = Compress(data);
  // zlib's own one-shot compress at level 1 uses the same window, memory level and strategy.
  std::vector<uint8_t> ref(compressBound(data.size()));
  uLongf refLen = ref.size();
  ASSERT_EQ(
      compress2(ref.data(), &refLen, reinterpret_cast<const Bytef*>(data.data()), data.size(), 1),
      Z_OK);
  EXPECT_EQ(z, std::string(reinterpret_cast<char*>(ref.data()), refLen));
  // 0x78 0x01 is the zlib stream header for deflate with a 32 KiB window, with the level field
  // marked as fastest.
  EXPECT_EQ(static_cast<uint8_t>(z[0]), 0x78);
  EXPECT_EQ(static_cast<uint8_t>(z[1]), 0x01);

  std::string back;
  ASSERT_TRUE(Decompress(z, &back));
  EXPECT_EQ(back, data);
}

TEST(Codec, EmptyInputMakesAValidStream) {
  const std::string z = Compress("");
  // back starts non-empty, so the test proves that a successful Decompress replaces it with the
  // empty result.
  std::string back = "x";
  ASSERT_TRUE(Decompress(z, &back));
  EXPECT_EQ(back, "");
}

// Output far larger than its input: the inflater must drain what it holds after the input ends.
class ZeroSource : public IByteSource {
 public:
  explicit ZeroSource(uint64_t n) : left_(n) {}
  // Once left_ reaches zero, Read returns 0, which ends the input. Until then it hands out as many
  // zero bytes as fit, up to what remains.
  int64_t Read(void* buffer, size_t size) override {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(size, left_));
    std::memset(buffer, 0, n);
    left_ -= n;
    return static_cast<int64_t>(n);
  }

 private:
  uint64_t left_;
};

TEST(Codec, HighlyCompressibleStreamInflatesCompletely) {
  // 64 MiB of zeros compresses to a tiny stream, so nearly all of the output has to come out after
  // the source is exhausted.
  ZeroSource zeros(64 * 1024 * 1024);
  MemorySink z;
  ASSERT_TRUE(MakeArchiveCodec()->Compress(zeros, z));
  MemorySource src(z.bytes);
  TNullSink sink;
  ASSERT_TRUE(MakeArchiveCodec()->Decompress(src, sink));
  EXPECT_EQ(sink.Written(), 64u * 1024 * 1024);
}

TEST(Codec, DamagedStreamsFail) {
  const std::string z = Compress(DumpLikeBytes(500000, 3));
  ASSERT_TRUE(Decompress(z));

  // Cuts 0, 1 and 2 land in or right after the two-byte header. size - 4 removes exactly the
  // checksum trailer, and size - 1 removes only its last byte. All of them must fail.
  for (size_t cut : {size_t{0}, size_t{1}, size_t{2}, z.size() / 2, z.size() - 4, z.size() - 1})
    EXPECT_FALSE(Decompress(z.substr(0, cut))) << "cut at " << cut;

  std::string badSum = z;
  badSum.back() = static_cast<char>(badSum.back() ^ 1);  // Adler-32
  EXPECT_FALSE(Decompress(badSum));

  std::string flipped = z;
  flipped[z.size() / 3] = static_cast<char>(flipped[z.size() / 3] ^ 0x40);
  EXPECT_FALSE(Decompress(flipped));

  // Any bytes after a complete stream make decompression fail, even when they form a second valid
  // stream.
  EXPECT_FALSE(Decompress(z + "x"));
  EXPECT_FALSE(Decompress(z + z));
  EXPECT_FALSE(Decompress(RandomBytes(100000, 4)));
}

TEST(Codec, SinkFailureIsAFailure) {
  class FailingSink : public IByteSink {
   public:
    // This sink refuses every write, so decompression must return false and leave a non-empty
    // LastError.
    bool Write(const void*, size_t) override { return false; }
  } sink;
  MemorySource src(Compress(DumpLikeBytes(100000, 5)));
  auto codec = MakeArchiveCodec();
  EXPECT_FALSE(codec->Decompress(src, sink));
  EXPECT_FALSE(codec->LastError().empty());
}

}  // namespace
