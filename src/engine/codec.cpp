#include "codec.h"

#include <zlib.h>

#include <cstring>
#include <vector>

namespace {

constexpr size_t kBufferSize = 256 * 1024;
constexpr int kLevel = 1;
constexpr int kWindowBits = 15;
constexpr int kMemLevel = 8;

class TZlibCodec : public IStreamCodec {
 public:
  bool Compress(IByteSource& source, IByteSink& sink) override;
  bool Decompress(IByteSource& source, IByteSink& sink) override;
  std::string LastError() const override { return error_; }

 private:
  bool Fail(const std::string& what) {
    error_ = what;
    return false;
  }
  std::string error_;
};

// Ends the zlib stream however the call leaves.
struct DeflateGuard {
  z_stream* z;
  ~DeflateGuard() { deflateEnd(z); }
};
struct InflateGuard {
  z_stream* z;
  ~InflateGuard() { inflateEnd(z); }
};

bool TZlibCodec::Compress(IByteSource& source, IByteSink& sink) {
  error_.clear();
  z_stream z{};
  if (deflateInit2(&z, kLevel, Z_DEFLATED, kWindowBits, kMemLevel, Z_DEFAULT_STRATEGY) != Z_OK)
    return Fail("cannot set up compression");
  DeflateGuard guard{&z};
  std::vector<uint8_t> in(kBufferSize), out(kBufferSize);
  int flush = Z_NO_FLUSH;
  do {
    const int64_t n = source.Read(in.data(), in.size());
    if (n < 0) return Fail("read error");
    flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = in.data();
    z.avail_in = static_cast<uInt>(n);
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      const int rc = deflate(&z, flush);
      if (rc == Z_STREAM_ERROR) return Fail("compression failed");
      const size_t have = out.size() - z.avail_out;
      if (have > 0 && !sink.Write(out.data(), have)) return Fail("write error");
    } while (z.avail_out == 0);
  } while (flush != Z_FINISH);
  return true;
}

bool TZlibCodec::Decompress(IByteSource& source, IByteSink& sink) {
  error_.clear();
  z_stream z{};
  if (inflateInit2(&z, kWindowBits) != Z_OK) return Fail("cannot set up decompression");
  InflateGuard guard{&z};
  std::vector<uint8_t> in(kBufferSize), out(kBufferSize);
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    const int64_t n = source.Read(in.data(), in.size());
    if (n < 0) return Fail("read error");
    if (n == 0) return Fail("compressed data ends too early");
    z.next_in = in.data();
    z.avail_in = static_cast<uInt>(n);
    // Go on while input is left or the output was full (zlib may hold more for us).
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      rc = inflate(&z, Z_NO_FLUSH);
      if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_STREAM_ERROR)
        return Fail(std::string("damaged compressed data") +
                    (z.msg ? std::string(": ") + z.msg : ""));
      const size_t have = out.size() - z.avail_out;
      if (have > 0 && !sink.Write(out.data(), have)) return Fail("write error");
    } while ((z.avail_in > 0 || z.avail_out == 0) && rc != Z_STREAM_END);
  }
  // The stream must be the whole of the source.
  if (z.avail_in > 0) return Fail("data after the end of the compressed stream");
  uint8_t extra;
  const int64_t n = source.Read(&extra, 1);
  if (n < 0) return Fail("read error");
  if (n > 0) return Fail("data after the end of the compressed stream");
  return true;
}

}  // namespace

std::unique_ptr<IStreamCodec> MakeArchiveCodec() { return std::make_unique<TZlibCodec>(); }
