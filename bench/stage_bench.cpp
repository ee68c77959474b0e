// The codec and cipher stages on in-memory data, so disk speed does not enter: MB/s each.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/cipher.h"
#include "archive/codec.h"
#include "dump_generator.h"

namespace {

// 64 MiB, used both as the generated dump size and as the per-iteration byte count.
constexpr size_t kSize = 64 * 1024 * 1024;

// Holds a reference only, so the vector must outlive the source. Dump() and Compressed() return
// statics, which do.
class BufferSource : public IByteSource {
 public:
  explicit BufferSource(const std::vector<uint8_t>& data) : data_(data) {}
  int64_t Read(void* buffer, size_t size) override {
    // At the end of the data n becomes 0, which ends the reading.
    const size_t n = std::min(size, data_.size() - pos_);
    std::memcpy(buffer, data_.data() + pos_, n);
    pos_ += n;
    return static_cast<int64_t>(n);
  }

 private:
  const std::vector<uint8_t>& data_;
  size_t pos_ = 0;
};

// Collects every write in memory and never reports failure.
class BufferSink : public IByteSink {
 public:
  bool Write(const void* data, size_t size) override {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
    return true;
  }
  std::vector<uint8_t> bytes;
};

// Built once, on first use, and shared by every benchmark. The generator uses its default seed, so
// each run gets the same bytes.
const std::vector<uint8_t>& Dump() {
  static const std::vector<uint8_t> data = [] {
    std::vector<uint8_t> d(kSize);
    TDumpGenerator gen(kSize);
    ReadExact(gen, d.data(), d.size());
    return d;
  }();
  return data;
}

// Compressed once outside any timing loop, so BM_Inflate measures only decompression.
const std::vector<uint8_t>& Compressed() {
  static const std::vector<uint8_t> data = [] {
    BufferSource src(Dump());
    BufferSink sink;
    MakeArchiveCodec()->Compress(src, sink);
    return sink.bytes;
  }();
  return data;
}

void BM_Deflate(benchmark::State& state) {
  for (auto _ : state) {
    BufferSource src(Dump());
    TNullSink sink;
    if (!MakeArchiveCodec()->Compress(src, sink)) state.SkipWithError("compress failed");
    // ratio is compressed bytes over dump bytes, as counted by the null sink.
    state.counters["ratio"] = static_cast<double>(sink.Written()) / static_cast<double>(kSize);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_Inflate(benchmark::State& state) {
  for (auto _ : state) {
    BufferSource src(Compressed());
    TNullSink sink;
    if (!MakeArchiveCodec()->Decompress(src, sink)) state.SkipWithError("inflate failed");
  }
  // Counts uncompressed bytes per iteration, so inflate and deflate rates are in the same
  // dump-size terms.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));  // dump bytes
}

void RunCipher(benchmark::State& state, bool encrypt) {
  // The copy is made once, before timing. Each iteration then transforms the same buffer in place,
  // so later iterations work on already transformed bytes.
  std::vector<uint8_t> buf(Dump());
  const TArchiveKey key = DeriveArchiveKey("bench");
  for (auto _ : state) {
    // A new cipher per iteration, so each pass starts from the key's initial state; its
    // construction is inside the timed loop.
    TCbcCipher c(key);
    for (size_t off = 0; off < buf.size(); off += kCipherPiece) {
      // The last piece may be shorter than kCipherPiece when the buffer size is not a multiple of
      // it.
      const size_t n = std::min(kCipherPiece, buf.size() - off);
      if (!(encrypt ? c.Encrypt(buf.data() + off, buf.data() + off, n)
                    : c.Decrypt(buf.data() + off, buf.data() + off, n)))
        state.SkipWithError("cipher failed");
    }
    // Keeps the in-place writes from being optimised away.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buf.size()));
}

void BM_EncryptCbc(benchmark::State& state) { RunCipher(state, true); }
void BM_DecryptCbc(benchmark::State& state) { RunCipher(state, false); }

// Real time is used, so wall-clock time is what each benchmark reports.
BENCHMARK(BM_Deflate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Inflate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncryptCbc)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecryptCbc)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
