/*
 * Tests the archive codec end to end: its output must be a standard zlib stream that plain zlib
 * inflates, whatever the piece boundaries or thread count, and it must read streams zlib wrote at
 * several levels. Further tests hold its ratio near zlib level 1, check on Linux that the worker
 * count follows the processors the process may use, and make damaged, truncated or padded streams
 * and failing sources or sinks end in failure with LastError set. The Compress and Decompress
 * helpers run a fresh codec over in-memory sources that hand out capped reads.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#ifdef __linux__
#include <sched.h>

#include <filesystem>
#include <thread>
#endif

#include "archive/codec.h"
#include "archive/parallel_deflate.h"
#include "archive_test_support.h"
#include "zlib_reference.h"

namespace {

// Returns whatever the codec wrote; a failure shows as a failed EXPECT.
std::string Compress(const std::string& data) {
  MemorySource src(data, 100000);
  MemorySink dst;
  EXPECT_TRUE(MakeArchiveCodec()->Compress(src, dst));
  return dst.bytes;
}

// out, when given, receives what was written even if decompression failed.
bool Decompress(const std::string& data, std::string* out = nullptr) {
  MemorySource src(data, 70000);
  MemorySink dst;
  const bool ok = MakeArchiveCodec()->Decompress(src, dst);
  if (out) *out = dst.bytes;
  return ok;
}

std::string ZlibCompress(const std::string& data, int level) {
  // compressBound gives zlib's worst-case size; compress2 shrinks len to the bytes it wrote.
  std::vector<uint8_t> out(compressBound(data.size()));
  uLongf len = out.size();
  EXPECT_EQ(
      compress2(out.data(), &len, reinterpret_cast<const Bytef*>(data.data()), data.size(), level),
      Z_OK);
  return std::string(reinterpret_cast<char*>(out.data()), len);
}

// The stage joins pieces compressed apart; each size below puts a piece boundary somewhere else.
TEST(Codec, PlainZlibInflatesWhatTheStageWrites) {
  const size_t piece = kDeflatePieceSize;
  const struct {
    const char* name;
    std::string data;
  } cases[] = {
      {"empty", ""},
      {"one byte", "x"},
      {"a piece less one byte", DumpLikeBytes(piece - 1, 1)},
      {"exactly one piece", DumpLikeBytes(piece, 2)},
      {"a piece and one byte", DumpLikeBytes(piece + 1, 3)},
      {"several pieces", DumpLikeBytes(3 * piece + 17, 4)},
      {"incompressible", RandomBytes(2 * piece + 5, 5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string z = Compress(c.data);
    // The header zlib itself writes at level 1.
    ASSERT_GE(z.size(), 6u);
    EXPECT_EQ(static_cast<uint8_t>(z[0]), 0x78);
    EXPECT_EQ(static_cast<uint8_t>(z[1]), 0x01);
    std::string viaZlib;
    ASSERT_TRUE(ZlibInflates(z, viaZlib));
    EXPECT_TRUE(viaZlib == c.data);
    std::string back;
    ASSERT_TRUE(Decompress(z, &back));
    EXPECT_TRUE(back == c.data);
  }
}

TEST(Codec, OutputDoesNotDependOnTheNumberOfThreads) {
  const std::string data = DumpLikeBytes(5 * kDeflatePieceSize + 99, 6);
  std::string first;
  for (unsigned threads : {1u, 2u, 5u}) {
    MemorySource src(data, 300000);
    MemorySink dst;
    std::string error;
    ASSERT_TRUE(DeflateZlibStream(src, dst, error, threads)) << error;
    // Compressed output is never empty, so first is set only by the first run.
    if (first.empty())
      first = dst.bytes;
    else
      EXPECT_TRUE(dst.bytes == first) << threads << " threads";
  }
}

#ifdef __linux__
size_t ThreadsOfThisProcess() {
  // Each entry under /proc/self/task is one thread of this process.
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<size_t>(std::distance(begin(tasks), end(tasks)));
}

// Under `taskset -c 0` the process may use one processor however many the computer has: one
// worker then, not one per core competing for it.
TEST(Codec, WorkersFollowTheProcessorsTheProcessMayUse) {
  class CountingSource : public IByteSource {
   public:
    CountingSource(const std::string& data, size_t& most) : inner_(data, 200000), most_(most) {}
    int64_t Read(void* buffer, size_t size) override {
      // Records the highest thread count seen while the compressor is reading.
      most_ = std::max(most_, ThreadsOfThisProcess());
      return inner_.Read(buffer, size);
    }

   private:
    MemorySource inner_;
    size_t& most_;
  };
  const std::string data = DumpLikeBytes(6 * kDeflatePieceSize, 4);
  cpu_set_t allowed, one;
  ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
  CPU_ZERO(&one);
  // Takes the lowest-numbered processor the process may use now, so the pin stays within what is
  // allowed.
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &one);
      break;
    }
  size_t before = 0, most = 0;
  bool ok = false;
  // The new threads inherit this thread's affinity, as every thread of a process started under
  // taskset does.
  std::thread pinned([&] {
    // If pinning fails, ok stays false and the ASSERT below fails.
    if (::sched_setaffinity(0, sizeof one, &one) != 0) return;
    before = ThreadsOfThisProcess();
    CountingSource src(data, most);
    MemorySink dst;
    std::string error;
    ok = DeflateZlibStream(src, dst, error);
  });
  pinned.join();
  ASSERT_TRUE(ok);
  // The count taken before the run includes this thread, so the difference is the workers alive
  // during reads.
  EXPECT_EQ(most - before, 1u) << "workers started";
}
#endif

TEST(Codec, CompressesAboutAsWellAsZlibLevelOne) {
  const std::string data = DumpLikeBytes(4 * kDeflatePieceSize, 8);
  const double ours = static_cast<double>(Compress(data).size());
  const double zlib = static_cast<double>(ZlibCompress(data, 1).size());
  // Allowed to be at most 10% larger than zlib's own level-1 output.
  EXPECT_LT(ours, zlib * 1.10);
}

TEST(Codec, ReadsStreamsThatZlibWrote) {
  const std::string data = DumpLikeBytes(3 * 1024 * 1024 + 17, 7);
  for (int level : {1, 6, 9}) {
    std::string back;
    ASSERT_TRUE(Decompress(ZlibCompress(data, level), &back)) << "level " << level;
    EXPECT_TRUE(back == data) << "level " << level;
  }
}

TEST(Codec, EmptyInputMakesAValidStream) {
  const std::string z = Compress("");
  // Starts non-empty, so the test shows that Decompress replaced it with nothing.
  std::string back = "x";
  ASSERT_TRUE(Decompress(z, &back));
  EXPECT_EQ(back, "");
}

// Output far larger than its input: the inflater must drain what it holds after the input ends.
class ZeroSource : public IByteSource {
 public:
  explicit ZeroSource(uint64_t n) : left_(n) {}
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
  // 64 MiB of zeros compresses to a tiny stream whose output far exceeds each input read.
  ZeroSource zeros(64 * 1024 * 1024);
  MemorySink z;
  ASSERT_TRUE(MakeArchiveCodec()->Compress(zeros, z));
  MemorySource src(z.bytes);
  TNullSink sink;
  ASSERT_TRUE(MakeArchiveCodec()->Decompress(src, sink));
  // TNullSink only counts, so the full 64 MiB is checked without holding it.
  EXPECT_EQ(sink.Written(), 64u * 1024 * 1024);
}

// Streams of the stage and of plain zlib, as older archives hold, fail alike when damaged.
class DamagedStream : public testing::TestWithParam<bool> {};

TEST_P(DamagedStream, Fails) {
  const std::string data = DumpLikeBytes(2 * kDeflatePieceSize + 500000, 3);
  // true runs the stage's output, false plain zlib at level 1.
  const std::string z = GetParam() ? Compress(data) : ZlibCompress(data, 1);
  ASSERT_TRUE(Decompress(z));

  // Cuts in the header, at half, just before the trailer and one byte short must all fail.
  for (size_t cut : {size_t{0}, size_t{1}, size_t{2}, z.size() / 2, z.size() - 4, z.size() - 1})
    EXPECT_FALSE(Decompress(z.substr(0, cut))) << "cut at " << cut;

  std::string badSum = z;
  badSum.back() = static_cast<char>(badSum.back() ^ 1);  // Adler-32
  EXPECT_FALSE(Decompress(badSum));

  std::string flipped = z;
  flipped[z.size() / 3] = static_cast<char>(flipped[z.size() / 3] ^ 0x40);
  EXPECT_FALSE(Decompress(flipped));

  // Data after the end of a valid stream, even a second whole stream, is a failure.
  EXPECT_FALSE(Decompress(z + "x"));
  EXPECT_FALSE(Decompress(z + z));
  // Random bytes almost never form a valid header and stream.
  EXPECT_FALSE(Decompress(RandomBytes(100000, 4)));

  // Header bytes zlib refuses: a bad check value, another method, a window above 32 KiB and a
  // preset dictionary (check values kept valid where the check is not the point).
  for (const char* header : {"\x78\x02", "\x79\x18", "\x88\x1c", "\x78\x20"}) {
    std::string bad = z;
    bad.replace(0, 2, header, 2);
    EXPECT_FALSE(Decompress(bad)) << Hex(bad.substr(0, 2));
  }
}

INSTANTIATE_TEST_SUITE_P(Codec, DamagedStream, testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Stage" : "PlainZlib"; });

TEST(Codec, SourceFailureIsAFailure) {
  class FailingSource : public IByteSource {
   public:
    explicit FailingSource(std::string z) : inner_(std::move(z)) {}
    int64_t Read(void* buffer, size_t size) override {
      // Fails once more than 3 MiB have gone out, far short of the 8 MiB input.
      if (given_ > 3 * 1024 * 1024) return -1;
      const int64_t n = inner_.Read(buffer, std::min<size_t>(size, 65536));
      // A -1 result adds nothing to the count.
      given_ += static_cast<size_t>(std::max<int64_t>(n, 0));
      return n;
    }

   private:
    MemorySource inner_;
    size_t given_ = 0;
  };
  FailingSource src(RandomBytes(8 * 1024 * 1024, 9));
  MemorySink sink;
  auto codec = MakeArchiveCodec();
  EXPECT_FALSE(codec->Compress(src, sink));
  EXPECT_FALSE(codec->LastError().empty());
  // Random data barely compresses, so its stream is about 8 MiB long and also reaches the failure;
  // the same codec object is reused and must report the second error too.
  FailingSource compressed(Compress(RandomBytes(8 * 1024 * 1024, 10)));
  EXPECT_FALSE(codec->Decompress(compressed, sink));
  EXPECT_FALSE(codec->LastError().empty());
}

TEST(Codec, SinkFailureIsAFailure) {
  class FailingSink : public IByteSink {
   public:
    // Refuses every write, so the first output the decompressor hands on fails.
    bool Write(const void*, size_t) override { return false; }
  } sink;
  MemorySource src(Compress(DumpLikeBytes(100000, 5)));
  auto codec = MakeArchiveCodec();
  EXPECT_FALSE(codec->Decompress(src, sink));
  EXPECT_FALSE(codec->LastError().empty());
}

}  // namespace
