// The archive pipeline: the bytes it makes, and which filter it blames when something fails.

#include <gtest/gtest.h>

#include <optional>

#include "archive/archive_pipeline.h"
#include "archive/cipher.h"
#include "archive/codec.h"
#include "archive_test_support.h"

namespace {

// One key for every test here; each test still builds its own TCbcCipher, because a cipher carries
// its chain on from call to call.
const TArchiveKey kKey = DeriveArchiveKey("plumorbex");

// Hands out data, then fails with reason once failAt bytes have gone out.
class FailingSource : public IByteSource {
 public:
  // The inner source hands out at most 70000 bytes per read, so failAt is reached across several
  // reads.
  FailingSource(std::string data, size_t failAt, std::string reason)
      : inner_(std::move(data), 70000), left_(failAt), reason_(std::move(reason)) {}
  int64_t Read(void* buffer, size_t size) override {
    if (left_ == 0) return -1;
    // Capping the read at left_ lets exactly failAt bytes go out before the first -1; a failAt
    // past the end of data is never reached, so such a source never fails.
    const int64_t n = inner_.Read(buffer, std::min(size, left_));
    left_ -= static_cast<size_t>(n);
    return n;
  }
  std::string ErrorText() const override { return reason_; }

 private:
  MemorySource inner_;
  size_t left_;
  std::string reason_;
};

// Takes limit bytes, then refuses as a full disk does.
class FullSink : public IByteSink {
 public:
  explicit FullSink(size_t limit) : limit_(limit) {}
  bool Write(const void* data, size_t size) override {
    // Refuses any write that would not fit whole, so nothing past limit is kept; the subtraction
    // cannot wrap because the kept bytes never exceed limit.
    if (size > limit_ - sink.bytes.size()) return false;
    return sink.Write(data, size);
  }
  std::string ErrorText() const override { return "No space left on device"; }
  MemorySink sink;

 private:
  size_t limit_;
};

// Packs dump with the shared key through 100000-byte reads and returns the payload; a failed pack
// shows as a failed EXPECT, not an abort.
std::string Pack(const std::string& dump) {
  MemorySource source(dump, 100000);
  TCbcCipher cipher(kKey);
  MemorySink sink;
  EXPECT_TRUE(PackPayload(source, &cipher, sink).Ok());
  return sink.bytes;
}

}  // namespace

// The payload is what compressing to a file and encrypting that file in pieces makes, and it
// unpacks to the dump.
TEST(ArchivePipeline, PackIsTheStagesOneAfterAnotherAndUnpacksBack) {
  // Empty, one byte, and 3 MiB, so the pipeline also runs through many reads.
  for (const size_t size : {size_t{0}, size_t{1}, size_t{3 << 20}}) {
    SCOPED_TRACE(size);
    const std::string dump = DumpLikeBytes(size, 7);
    MemorySource plain(dump);
    MemorySink compressed;
    // The reference is built stage by stage: compress the whole dump first, then encrypt the
    // compressed bytes in one stream.
    ASSERT_TRUE(MakeArchiveCodec()->Compress(plain, compressed));
    TCbcCipher byPieces(kKey);
    MemorySource compressedSource(compressed.bytes);
    MemorySink expected;
    ASSERT_TRUE(EncryptStream(byPieces, compressedSource, expected, compressed.bytes.size()));

    const std::string payload = Pack(dump);
    EXPECT_EQ(payload, expected.bytes);

    MemorySource packed(payload, 50000);
    TCbcCipher cipher(kKey);
    MemorySink back;
    const TPipelineResult r = UnpackPayload(packed, payload.size(), cipher, back);
    EXPECT_TRUE(r.Ok()) << r.Detail();
    EXPECT_EQ(back.bytes, dump);
    // The counters hold the payload bytes read in and the dump bytes written out.
    EXPECT_EQ(r.bytesRead, payload.size());
    EXPECT_EQ(r.bytesWritten, dump.size());
  }
}

TEST(ArchivePipeline, PackBlamesTheFilterThatFailed) {
  const std::string dump = RandomBytes(3 << 20, 3);
  struct Case {
    const char* what;
    std::optional<size_t> readFailsAt;
    std::optional<size_t> sinkTakes;
    bool brokenCipher;
    TPipelineStage stage;
    std::string detail;
  };
  const Case cases[] = {
      {"read", 1 << 20, std::nullopt, false, TPipelineStage::Read, "reading: Input/output error"},
      {"write", std::nullopt, 1 << 20, false, TPipelineStage::Write,
       "writing: No space left on device"},
      {"cipher", std::nullopt, std::nullopt, true, TPipelineStage::Encrypt,
       "encrypting: the cipher failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A failAt one past the dump means the source runs dry first and never fails; SIZE_MAX
    // likewise means the sink never fills.
    FailingSource source(dump, c.readFailsAt.value_or(dump.size() + 1), "Input/output error");
    FullSink sink(c.sinkTakes.value_or(SIZE_MAX));
    const uint8_t anyKey[16] = {};
    std::optional<TCbcCipher> cipher;
    if (c.brokenCipher)
      cipher.emplace(anyKey, 32);  // no such key size: every call fails
    else
      cipher.emplace(kKey);
    const TPipelineResult r = PackPayload(source, &*cipher, sink);
    ASSERT_FALSE(r.Ok());
    // Each case breaks one filter only, so the blamed stage must be that filter, and Detail() puts
    // the stage's verb before the cause.
    EXPECT_EQ(*r.failedStage, c.stage);
    EXPECT_EQ(r.Detail(), c.detail);
    if (c.readFailsAt) {
      // FailingSource handed out exactly readFailsAt bytes, so the count stops at the failure.
      EXPECT_EQ(r.bytesRead, *c.readFailsAt);
    }
    EXPECT_EQ(r.bytesWritten, sink.sink.bytes.size());
  }
}

TEST(ArchivePipeline, UnpackBlamesTheFilterThatFailed) {
  const std::string dump = DumpLikeBytes(3 << 20, 5);
  const std::string payload = Pack(dump);
  std::string damaged = payload;
  // Flipping one byte a third of the way in leaves the cipher working but garbles the compressed
  // stream, so Inflate is blamed.
  damaged[payload.size() / 3] ^= 0x5A;
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<size_t> readFailsAt;
    size_t sinkTakes;
    bool readToEnd;
    TPipelineStage stage;
  };
  const Case cases[] = {
      {"damaged", damaged, std::nullopt, SIZE_MAX, false, TPipelineStage::Inflate},
      {"cut short", payload.substr(0, payload.size() - 1000), std::nullopt, SIZE_MAX, false,
       TPipelineStage::Read},
      {"read error", payload, payload.size() / 2, SIZE_MAX, false, TPipelineStage::Read},
      {"full disk", payload, std::nullopt, 1 << 20, false, TPipelineStage::Write},
      // The damage stops the inflater before it has all of the payload; reading on finds the
      // read failure that the stages one after another met first.
      {"damaged, then unreadable, read to the end", damaged, payload.size() - 100, SIZE_MAX, true,
       TPipelineStage::Read},
      {"damaged, read to the end", damaged, std::nullopt, SIZE_MAX, true, TPipelineStage::Inflate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FailingSource source(c.bytes, c.readFailsAt.value_or(SIZE_MAX), "Input/output error");
    FullSink sink(c.sinkTakes);
    TCbcCipher cipher(kKey);
    // The expected length is always the full payload size, so the cut-short case shows as a Read
    // failure; the last argument says whether to read on past an inflate failure.
    const TPipelineResult r = UnpackPayload(source, payload.size(), cipher, sink, c.readToEnd);
    ASSERT_FALSE(r.Ok());
    EXPECT_EQ(*r.failedStage, c.stage) << r.Detail();
    EXPECT_FALSE(r.reason.empty());
    // bytesRead is pinned only where the read failure is the one blamed.
    if (c.readFailsAt && c.stage == TPipelineStage::Read) {
      EXPECT_EQ(r.bytesRead, *c.readFailsAt);
    }
  }

  // A cipher that fails every call, with a source and a sink that both work, must be blamed as
  // Decrypt.
  MemorySource source(payload);
  const uint8_t anyKey[16] = {};
  TCbcCipher broken(anyKey, 32);
  MemorySink sink;
  const TPipelineResult r = UnpackPayload(source, payload.size(), broken, sink);
  ASSERT_FALSE(r.Ok());
  EXPECT_EQ(*r.failedStage, TPipelineStage::Decrypt);
  EXPECT_EQ(r.Detail(), "decrypting: the cipher failed");
}
