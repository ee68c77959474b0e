#include "archive/inflate_stream.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#ifdef KRT_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

namespace {

constexpr size_t kInputSize = 256 * 1024;
constexpr size_t kOutputSize = 1024 * 1024;

bool Fail(std::string& error, const std::string& what) {
  error = what;
  return false;
}

// Nothing may follow the stream: neither left-over input nor more bytes in the source.
bool AtEnd(IByteSource& source, size_t leftOver, std::string& error) {
  if (leftOver > 0) return Fail(error, "data after the end of the compressed stream");
  uint8_t extra;
  const int64_t n = source.Read(&extra, 1);
  if (n < 0) return Fail(error, "read error");
  if (n > 0) return Fail(error, "data after the end of the compressed stream");
  return true;
}

}  // namespace

#ifdef KRT_HAVE_ISAL

namespace {

// The checks zlib's inflate makes on the two header bytes, with the same outcome.
const char* HeaderProblem(uint8_t cmf, uint8_t flg) {
  if ((cmf * 256u + flg) % 31 != 0) return "incorrect header check";
  if ((cmf & 0x0F) != Z_DEFLATED) return "unknown compression method";
  if ((cmf >> 4) + 8 > 15) return "invalid window size";
  if (flg & 0x20) return "a preset dictionary is needed";
  return nullptr;
}

const char* InflateProblem(int rc) {
  switch (rc) {
    case ISAL_INCORRECT_CHECKSUM:
      return "incorrect data check";
    case ISAL_INVALID_LOOKBACK:
      return "invalid distance too far back";
    case ISAL_INVALID_SYMBOL:
      return "invalid code";
    default:
      return "invalid block";
  }
}

}  // namespace

bool InflateZlibStream(IByteSource& source, IByteSink& sink, std::string& error) {
  error.clear();
  std::vector<uint8_t> in(kInputSize), out(kOutputSize);
  size_t have = 0;
  while (have < 2) {
    const int64_t n = source.Read(in.data() + have, in.size() - have);
    if (n < 0) return Fail(error, "read error");
    if (n == 0) return Fail(error, "compressed data ends too early");
    have += static_cast<size_t>(n);
  }
  if (const char* problem = HeaderProblem(in[0], in[1]))
    return Fail(error, std::string("damaged compressed data: ") + problem);

  auto state = std::make_unique<inflate_state>();
  isal_inflate_init(state.get());
  state->crc_flag = ISAL_ZLIB_NO_HDR_VER;  // the header is checked above; ISA-L checks the sum
  state->next_in = in.data() + 2;
  state->avail_in = static_cast<uint32_t>(have - 2);
  bool outputWasFull = false;
  for (;;) {
    // Output held back by a full buffer comes first; only then is more input due.
    if (state->avail_in == 0 && !outputWasFull) {
      const int64_t n = source.Read(in.data(), in.size());
      if (n < 0) return Fail(error, "read error");
      if (n == 0) return Fail(error, "compressed data ends too early");
      state->next_in = in.data();
      state->avail_in = static_cast<uint32_t>(n);
    }
    state->next_out = out.data();
    state->avail_out = static_cast<uint32_t>(out.size());
    const int rc = isal_inflate(state.get());
    if (rc < 0 || rc == ISAL_NEED_DICT)
      return Fail(error, std::string("damaged compressed data: ") + InflateProblem(rc));
    const size_t produced = out.size() - state->avail_out;
    if (produced > 0 && !sink.Write(out.data(), produced)) return Fail(error, "write error");
    outputWasFull = state->avail_out == 0;
    if (state->block_state == ISAL_BLOCK_FINISH && !outputWasFull) break;
  }
  // ISA-L reads ahead into a bit buffer: whole bytes left there came after the stream too.
  const size_t buffered = static_cast<size_t>(std::max(state->read_in_length, 0) / 8);
  return AtEnd(source, state->avail_in + buffered, error);
}

#else

namespace {
struct InflateGuard {
  z_stream* z;
  ~InflateGuard() { inflateEnd(z); }
};
}  // namespace

bool InflateZlibStream(IByteSource& source, IByteSink& sink, std::string& error) {
  error.clear();
  z_stream z{};
  if (inflateInit2(&z, 15) != Z_OK) return Fail(error, "cannot set up decompression");
  InflateGuard guard{&z};
  std::vector<uint8_t> in(kInputSize), out(kOutputSize);
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    const int64_t n = source.Read(in.data(), in.size());
    if (n < 0) return Fail(error, "read error");
    if (n == 0) return Fail(error, "compressed data ends too early");
    z.next_in = in.data();
    z.avail_in = static_cast<uInt>(n);
    // Go on while input is left or the output was full (zlib may hold more for us).
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      rc = inflate(&z, Z_NO_FLUSH);
      if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_STREAM_ERROR)
        return Fail(error, std::string("damaged compressed data") +
                               (z.msg ? std::string(": ") + z.msg : ""));
      const size_t have = out.size() - z.avail_out;
      if (have > 0 && !sink.Write(out.data(), have)) return Fail(error, "write error");
    } while ((z.avail_in > 0 || z.avail_out == 0) && rc != Z_STREAM_END);
  }
  return AtEnd(source, z.avail_in, error);
}

#endif
