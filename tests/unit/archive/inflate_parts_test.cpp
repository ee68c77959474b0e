/*
 * Checks that the parts-based zlib reader gives the same bytes as plain zlib for streams of many
 * shapes, and refuses every damaged stream that zlib refuses. Deflate builds streams with the
 * project's own writer. ZlibCompress and DoubleFlushed build them with zlib directly.
 * WithPlantedCutPoints hides the segment-end marker inside stored data. CutPoints counts marker
 * occurrences, so each case can assert whether its stream has any. Every stream is first checked
 * with ZlibInflate, then read through Inflate with several thread counts and, in the random test,
 * with source read steps anywhere from 1 to 200000 bytes.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "archive/inflate_stream.h"
#include "archive/parallel_deflate.h"
#include "archive/stream_segments.h"
#include "archive_test_support.h"
#include "zlib_reference.h"

namespace {

// Compresses with the project's writer on two threads, using 300000 as the source's step (the
// argument Inflate calls step). A failed call is only recorded as a test failure, and whatever
// reached the sink is still returned.
std::string Deflate(const std::string& data) {
  MemorySource src(data, 300000);
  MemorySink dst;
  std::string error;
  EXPECT_TRUE(DeflateZlibStream(src, dst, error, 2)) << error;
  return dst.bytes;
}

// Result of one inflate run. The bytes are kept even when ok is false; ZlibInflate never fills
// error.
struct TInflated {
  bool ok = false;
  std::string bytes, error;
};

// The step sets how the source hands out the stream. It defaults to 70000, and the random test
// varies it so reads split the stream at arbitrary offsets. The output is moved into the result
// whether or not the call succeeded.
TInflated Inflate(const std::string& z, unsigned threads, size_t step = 70000) {
  MemorySource src(z, step);
  MemorySink dst;
  TInflated r;
  r.ok = InflateZlibStream(src, dst, r.error, threads);
  r.bytes = std::move(dst.bytes);
  return r;
}

size_t CutPoints(const std::string& z) {
  const std::string mark(std::begin(kSegmentEnd), std::end(kSegmentEnd));
  size_t count = 0;
  // The search restarts one byte after each hit rather than after the whole mark, so overlapping
  // occurrences are each counted. An empty stream gives 0 at once.
  for (size_t at = z.find(mark); at != std::string::npos; at = z.find(mark, at + 1)) ++count;
  return count;
}

// Plain zlib's verdict on a stream, and its output when it accepts it.
TInflated ZlibInflate(const std::string& z) {
  TInflated r;
  r.ok = ZlibInflates(z, r.bytes);
  return r;
}

std::string ZlibCompress(const std::string& data) {
  // compressBound is zlib's upper limit for compress2's output, so the buffer always has room. The
  // len argument goes in as the capacity and comes back as the size actually written, at level 1.
  std::vector<uint8_t> out(compressBound(data.size()));
  uLongf len = out.size();
  EXPECT_EQ(
      compress2(out.data(), &len, reinterpret_cast<const Bytef*>(data.data()), data.size(), 1),
      Z_OK);
  return std::string(reinterpret_cast<char*>(out.data()), len);
}

// Another writer's stream: zlib flushing now and then, each flush followed by a second empty
// block, which leaves the same nine bytes as a cut point while what follows still refers back
// across it.
std::string DoubleFlushed(const std::string& data, size_t every) {
  z_stream s{};
  EXPECT_EQ(deflateInit(&s, 6), Z_OK);
  std::string out;
  // Every deflate call writes into this one buffer from its start, so it is sized for the whole
  // input's bound plus slack.
  std::vector<char> buf(deflateBound(&s, data.size()) + 1024);
  for (size_t at = 0; at < data.size(); at += every) {
    // The last chunk may be short. For 3 MiB in steps of 100000, there are 31 full chunks and a
    // last one of 3145728 - 3100000 = 45728 bytes.
    const size_t n = std::min(every, data.size() - at);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + at));
    s.avail_in = static_cast<uInt>(n);
    s.next_out = reinterpret_cast<Bytef*>(buf.data());
    s.avail_out = static_cast<uInt>(buf.size());
    // Z_SYNC_FLUSH ends this output on a byte boundary, so the bytes appended next start exactly
    // where the flush left off.
    EXPECT_EQ(deflate(&s, Z_SYNC_FLUSH), Z_OK);
    out.append(buf.data(), buf.size() - s.avail_out);
    // These bytes are appended outside the z_stream, so zlib's window is not reset, and later
    // blocks may still copy from data before this point.
    out.append(std::begin(kEmptyStoredBlock), std::end(kEmptyStoredBlock));
  }
  s.next_out = reinterpret_cast<Bytef*>(buf.data());
  s.avail_out = static_cast<uInt>(buf.size());
  // With no input left, Z_FINISH writes the last block and the trailer. Z_STREAM_END confirms that
  // everything fit in one call.
  EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  out.append(buf.data(), buf.size() - s.avail_out);
  deflateEnd(&s);
  return out;
}

// Incompressible bytes with the cut-point bytes planted in them: stored blocks carry them as
// they are, so the reader meets cut points that are not.
std::string WithPlantedCutPoints(size_t size) {
  std::string data = RandomBytes(size, 11);
  const std::string mark(std::begin(kSegmentEnd), std::end(kSegmentEnd));
  // Marks are planted at 1000, 151000, 301000 and so on. For 9 MiB (9437184 bytes), the last one
  // is at 9301000, giving 63 marks. The bound keeps each replace inside the data.
  for (size_t at = 1000; at + mark.size() < data.size(); at += 150000)
    data.replace(at, mark.size(), mark);
  return data;
}

TEST(InflateParts, EveryStreamGivesTheSameBytesWhateverTheThreads) {
  const size_t mib = 1 << 20;
  // A z of "double" or "plain" picks a zlib-built stream. Anything else uses Deflate. hasCutPoints
  // is what CutPoints must report for that stream.
  const struct {
    const char* name;
    std::string data;
    std::string z;  // empty: the writer's own stream of data
    bool hasCutPoints;
  } cases[] = {
      {"empty", "", "", false},
      {"less than one part", DumpLikeBytes(mib + 3, 1), "", false},
      {"exactly one part", DumpLikeBytes(kPiecesPerSegment * mib, 2), "", true},
      {"several parts and a bit", DumpLikeBytes(9 * mib + 7, 3), "", true},
      {"parts that inflate far", std::string(21 * mib, 'z'), "", true},
      {"incompressible", RandomBytes(9 * mib, 4), "", true},
      {"cut points planted in the data", WithPlantedCutPoints(9 * mib), "", true},
      {"another writer's double flushes", DumpLikeBytes(3 * mib, 5), "double", true},
      {"another writer without cut points", DumpLikeBytes(10 * mib, 6), "plain", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string z;
    if (c.z == "double")
      z = DoubleFlushed(c.data, 100000);
    else if (c.z == "plain")
      z = ZlibCompress(c.data);
    else
      z = Deflate(c.data);
    EXPECT_EQ(CutPoints(z) > 0, c.hasCutPoints) << CutPoints(z);
    // Plain zlib must accept each stream and give back the input exactly, so a later mismatch can
    // only come from the parts reader.
    const TInflated viaZlib = ZlibInflate(z);
    ASSERT_TRUE(viaZlib.ok);
    ASSERT_TRUE(viaZlib.bytes == c.data);
    // ASSERT_TRUE ends the whole test at the first thread count that fails, while a wrong output
    // only records a failure and goes on.
    for (unsigned threads : {1u, 2u, 3u, 8u}) {
      const TInflated r = Inflate(z, threads);
      ASSERT_TRUE(r.ok) << threads << " threads: " << r.error;
      EXPECT_TRUE(r.bytes == c.data) << threads << " threads";
    }
  }
}

// Damage anywhere gives the verdict plain zlib gives, whether it falls inside a part, on a cut
// point or in the trailer.
TEST(InflateParts, DamageIsRefusedWhereverItIs) {
  // Big enough that the writer's stream holds a cut point, which the next lines require in order
  // to place damage on and after one.
  const std::string data = DumpLikeBytes(9 * (1 << 20) + 5, 7);
  const std::string z = Deflate(data);
  const std::string mark(std::begin(kSegmentEnd), std::end(kSegmentEnd));
  const size_t firstCut = z.find(mark);
  ASSERT_NE(firstCut, std::string::npos);
  // XOR with 0x55 changes four bits of the chosen byte.
  const auto flipped = [&](size_t at) {
    std::string d = z;
    d[at] = static_cast<char>(d[at] ^ 0x55);
    return d;
  };
  const struct {
    const char* name;
    std::string z;
    const char* error;
  } cases[] = {
      {"cut just after a cut point", z.substr(0, firstCut + mark.size()), "ends too early"},
      {"cut inside a part", z.substr(0, firstCut + mark.size() + 1000), "ends too early"},
      {"cut inside the trailer", z.substr(0, z.size() - 2), "ends too early"},
      {"trailer changed", flipped(z.size() - 1), "incorrect data check"},
      {"a cut point changed", flipped(firstCut + 3), "damaged compressed data"},
      {"a byte after the end", z + "x", "data after the end"},
      {"header changed", flipped(1), "incorrect header check"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each damaged stream must already fail under zlib. The parts reader is then held to the same
    // verdict and to an error text containing the expected phrase.
    EXPECT_FALSE(ZlibInflate(c.z).ok);
    for (unsigned threads : {1u, 3u}) {
      const TInflated r = Inflate(c.z, threads);
      EXPECT_FALSE(r.ok) << threads << " threads";
      EXPECT_NE(r.error.find(c.error), std::string::npos) << threads << " threads: " << r.error;
    }
  }
}

// Random damage: the parts reader and plain zlib agree on every stream, and on its bytes when
// they accept it.
TEST(InflateParts, AgreesWithZlibOnDamagedStreams) {
  const std::string z = Deflate(DumpLikeBytes(6 * (1 << 20) + 11, 8));
  // The fixed seed makes each trial repeatable, and the trial number and offset are printed on
  // failure.
  std::mt19937 gen(42);
  for (int trial = 0; trial < 60; ++trial) {
    std::string d = z;
    const size_t at = gen() % d.size();
    // Trials rotate between flipping one bit, erasing 1 to 16 bytes (erase stops at the end), and
    // inserting 1 to 16 copies of one random byte.
    switch (trial % 3) {
      case 0:
        d[at] = static_cast<char>(d[at] ^ (1 << (gen() % 8)));
        break;
      case 1:
        d.erase(at, 1 + gen() % 16);
        break;
      default:
        d.insert(at, std::string(1 + gen() % 16, static_cast<char>(gen())));
    }
    const TInflated expected = ZlibInflate(d);
    const TInflated r = Inflate(d, 3, 1 + gen() % 200000);
    // Only the verdicts and the accepted bytes are compared, since ZlibInflate records no error
    // text.
    ASSERT_EQ(r.ok, expected.ok) << "trial " << trial << " at " << at << ": " << r.error;
    if (r.ok) {
      EXPECT_TRUE(r.bytes == expected.bytes) << "trial " << trial;
    }
  }
}

}  // namespace
