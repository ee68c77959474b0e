#include "archive/inflate_stream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "archive/chunk_deflater.h"
#include "archive/piece_workers.h"
#include "archive/raw_inflater.h"
#include "archive/stream_segments.h"
#include "common/os/processors.h"

namespace {

constexpr size_t kReadSize = 256 * 1024;
constexpr size_t kWindow = 32 * 1024;
// A part longer than this (in or out) is not one the writer cut: the rest goes as one stream.
// The writer's parts are kPiecesPerSegment MiB of output and rarely more than half that of input.
constexpr size_t kMaxPartInput = 8u << 20;
constexpr size_t kMaxPartOutput = 8u << 20;
constexpr size_t kOutputStep = 1u << 20;

bool Fail(std::string& error, const std::string& what) {
  error = what;
  return false;
}

// The checks zlib's inflate makes on the two header bytes, with the same outcome.
const char* HeaderProblem(uint8_t cmf, uint8_t flg) {
  if ((cmf * 256u + flg) % 31 != 0) return "incorrect header check";
  if ((cmf & 0x0F) != 8) return "unknown compression method";
  if ((cmf >> 4) + 8 > 15) return "invalid window size";
  if (flg & 0x20) return "a preset dictionary is needed";
  return nullptr;
}

struct TPart {
  std::vector<uint8_t> input, output;
  bool last = false;
  // Set by the worker: the part inflated on its own, ended where it should, and (for the last
  // part) left exactly the four trailer bytes.
  bool whole = false;
  uint32_t adler = 1;
};

struct TInflateTool {
  TRawInflater inflater;
  void Work(TPart& part) {
    part.whole = false;
    part.output.resize(std::min(kMaxPartOutput, kPiecesPerSegment * kOutputStep + kWindow));
    if (!inflater.Start(nullptr, 0)) return;
    size_t in = 0, out = 0;
    bool finished = false;
    for (;;) {
      const auto step = inflater.Decode(part.input.data() + in, part.input.size() - in,
                                        part.output.data() + out, part.output.size() - out);
      in += step.consumed;
      out += step.produced;
      if (step.problem) return;
      finished = step.finished;
      if (finished || (in == part.input.size() && out < part.output.size())) break;
      if (out == part.output.size()) {
        if (part.output.size() >= kMaxPartOutput) return;
        part.output.resize(std::min(kMaxPartOutput, part.output.size() + kOutputStep));
      } else if (step.consumed == 0 && step.produced == 0) {
        return;
      }
    }
    const size_t left = part.input.size() - in + (finished ? inflater.UnusedBytes() : 0);
    part.whole = part.last ? finished && left == 4 : !finished && inflater.BetweenBlocks();
    part.output.resize(out);
    if (part.whole) part.adler = Adler32(1, part.output.data(), out);
  }
};

// The output side: writes, sums and keeps the last 32 KiB, the dictionary of what follows.
class TOutput {
 public:
  explicit TOutput(IByteSink& sink) : sink_(sink) {}
  bool Write(const uint8_t* data, size_t size, const uint32_t* adlerOfData = nullptr) {
    if (size == 0) return true;
    if (!sink_.Write(data, size)) return false;
    adler_ = adlerOfData ? Adler32Combine(adler_, *adlerOfData, size) : Adler32(adler_, data, size);
    if (size >= kWindow) {
      window_.assign(data + size - kWindow, data + size);
    } else {
      window_.insert(window_.end(), data, data + size);
      if (window_.size() > kWindow) window_.erase(window_.begin(), window_.end() - kWindow);
    }
    return true;
  }
  uint32_t Adler() const { return adler_; }
  const std::vector<uint8_t>& Window() const { return window_; }

 private:
  IByteSink& sink_;
  uint32_t adler_ = 1;
  std::vector<uint8_t> window_;
};

bool TrailerMatches(const uint8_t* trailer, uint32_t adler) {
  const uint32_t stored = (uint32_t{trailer[0]} << 24) | (uint32_t{trailer[1]} << 16) |
                          (uint32_t{trailer[2]} << 8) | trailer[3];
  return stored == adler;
}

// Reads until size bytes are there or the source ends; -1 on a read error.
int64_t ReadSome(IByteSource& source, std::vector<uint8_t>& into, size_t size) {
  const size_t had = into.size();
  into.resize(had + size);
  const int64_t n = source.Read(into.data() + had, size);
  into.resize(had + static_cast<size_t>(std::max<int64_t>(n, 0)));
  return n;
}

// The rest of the stream as one: from a block boundary, with the output so far as its dictionary;
// the bytes already read (queued) come first, then the source.
bool InflateTheRest(std::deque<std::vector<uint8_t>>& queued, IByteSource& source, TOutput& output,
                    std::string& error) {
  TRawInflater inflater;
  if (!inflater.Start(output.Window().data(), output.Window().size()))
    return Fail(error, "cannot set up decompression");
  std::vector<uint8_t> in, out(kOutputStep);
  std::vector<uint8_t> before;  // the last bytes of the buffer before in: ISA-L may hold them
  size_t at = 0;
  bool outputWasFull = false;
  for (;;) {
    if (at == in.size() && !outputWasFull) {
      before.insert(before.end(),
                    in.end() - static_cast<ptrdiff_t>(std::min<size_t>(in.size(), 16)), in.end());
      if (before.size() > 16) before.erase(before.begin(), before.end() - 16);
      in.clear();
      at = 0;
      if (!queued.empty()) {
        in = std::move(queued.front());
        queued.pop_front();
      } else {
        const int64_t n = ReadSome(source, in, kReadSize);
        if (n < 0) return Fail(error, "read error");
        if (n == 0) return Fail(error, "compressed data ends too early");
      }
    }
    const auto step = inflater.Decode(in.data() + at, in.size() - at, out.data(), out.size());
    at += step.consumed;
    if (step.problem) return Fail(error, std::string("damaged compressed data: ") + step.problem);
    if (!output.Write(out.data(), step.produced)) return Fail(error, "write error");
    outputWasFull = step.produced == out.size();
    if (step.finished && !outputWasFull) break;
  }
  // The trailer follows the final block: bytes taken and not used, the rest of this buffer, the
  // queued ones, then the source.
  std::vector<uint8_t> rest(before);
  rest.insert(rest.end(), in.begin(), in.end());
  const size_t unusedFrom =
      before.size() + at - std::min(inflater.UnusedBytes(), before.size() + at);
  rest.erase(rest.begin(), rest.begin() + static_cast<ptrdiff_t>(unusedFrom));
  for (auto& block : queued) rest.insert(rest.end(), block.begin(), block.end());
  queued.clear();
  while (rest.size() < 5) {
    const int64_t n = ReadSome(source, rest, 5 - rest.size());
    if (n < 0) return Fail(error, "read error");
    if (n == 0) break;
  }
  if (rest.size() < 4) return Fail(error, "compressed data ends too early");
  if (!TrailerMatches(rest.data(), output.Adler()))
    return Fail(error, "damaged compressed data: incorrect data check");
  if (rest.size() > 4) return Fail(error, "data after the end of the compressed stream");
  return true;
}

}  // namespace

bool InflateZlibStream(IByteSource& source, IByteSink& sink, std::string& error, unsigned threads) {
  error.clear();
  if (threads == 0) threads = std::min(os::UsableProcessorCount(), 8u);
  std::vector<uint8_t> pending;
  while (pending.size() < 2) {
    const int64_t n = ReadSome(source, pending, kReadSize);
    if (n < 0) return Fail(error, "read error");
    if (n == 0) return Fail(error, "compressed data ends too early");
  }
  if (const char* problem = HeaderProblem(pending[0], pending[1]))
    return Fail(error, std::string("damaged compressed data: ") + problem);
  pending.erase(pending.begin(), pending.begin() + 2);

  TOutput output(sink);
  std::vector<std::unique_ptr<TPart>> parts;
  std::vector<TPart*> spare;
  for (unsigned i = 0; i < threads + 1; ++i) {
    parts.push_back(std::make_unique<TPart>());
    spare.push_back(parts.back().get());
  }
  std::deque<TPart*> inFlight;
  // Input from the first part that could not go on its own, for the one-stream inflater.
  std::deque<std::vector<uint8_t>> oneStream;
  bool sourceEnded = false;
  bool finished = false;
  size_t scanFrom = 0;
  const std::boyer_moore_horspool_searcher cutPoint(std::begin(kSegmentEnd), std::end(kSegmentEnd));
  TPieceWorkers<TPart, TInflateTool> workers(threads);  // after the parts: joined before they go

  // Takes the oldest part in flight: written when it went through, else it and everything after
  // it go to the one-stream inflater.
  const auto collect = [&]() -> bool {
    TPart* part = inFlight.front();
    inFlight.pop_front();
    workers.WaitFor(part);
    if (oneStream.empty() && part->whole) {
      if (!output.Write(part->output.data(), part->output.size(), &part->adler))
        return Fail(error, "write error");
      if (part->last) {
        if (!TrailerMatches(part->input.data() + part->input.size() - 4, output.Adler()))
          return Fail(error, "damaged compressed data: incorrect data check");
        finished = true;
      }
    } else {
      oneStream.push_back(std::move(part->input));
    }
    part->input.clear();
    spare.push_back(part);
    return true;
  };
  const auto submit = [&](size_t size, bool last) -> bool {
    while (spare.empty())
      if (!collect()) return false;
    TPart* part = spare.back();
    spare.pop_back();
    part->input.assign(pending.begin(), pending.begin() + static_cast<ptrdiff_t>(size));
    part->last = last;
    pending.erase(pending.begin(), pending.begin() + static_cast<ptrdiff_t>(size));
    scanFrom = 0;
    workers.Queue(part);
    inFlight.push_back(part);
    return true;
  };

  while (!sourceEnded && oneStream.empty()) {
    const auto at =
        std::search(pending.begin() + static_cast<ptrdiff_t>(scanFrom), pending.end(), cutPoint);
    if (at != pending.end()) {
      if (!submit(static_cast<size_t>(at - pending.begin()) + sizeof kSegmentEnd, false))
        return false;
      continue;
    }
    scanFrom = pending.size() >= sizeof kSegmentEnd ? pending.size() - sizeof kSegmentEnd + 1 : 0;
    if (pending.size() > kMaxPartInput) break;  // no cut point: one stream from here
    const int64_t n = ReadSome(source, pending, kReadSize);
    if (n < 0) return Fail(error, "read error");
    sourceEnded = n == 0;
  }
  if (sourceEnded && oneStream.empty() && pending.size() >= 4 && !submit(pending.size(), true))
    return false;
  while (!inFlight.empty())
    if (!collect()) return false;
  // The last part went through, trailer and all: it reached the end of the source.
  if (finished) return true;
  if (!pending.empty()) oneStream.push_back(std::move(pending));
  return InflateTheRest(oneStream, source, output, error);
}
