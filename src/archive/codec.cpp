#include "archive/codec.h"

#include <zlib.h>
#ifdef KRT_HAVE_ISAL
#include <isa-l.h>
#endif

#include "archive/inflate_stream.h"
#include "archive/parallel_deflate.h"
#include "archive/stream_threads.h"

namespace {

class TArchiveCodec : public IStreamCodec {
 public:
  // The sink (often encrypting into a file) runs on a thread of its own, so that the thread
  // that reads the input and hands out pieces is never held up by the disk.
  bool Compress(IByteSource& source, IByteSink& sink) override {
    TWriteBehindSink behind(sink);
    const bool ok = DeflateZlibStream(source, behind, error_);
    const bool written = behind.Finish();
    if (ok && !written) error_ = "write error";
    return ok && written;
  }

  // Reading (and whatever the source does, such as decrypting), inflating and writing each run
  // on a thread of their own.
  bool Decompress(IByteSource& source, IByteSink& sink) override {
    TWriteBehindSink behind(sink);
    bool ok = false;
    {
      TReadAheadSource ahead(source);
      ok = InflateZlibStream(ahead, behind, error_);
    }
    const bool written = behind.Finish();
    if (ok && !written) error_ = "write error";
    return ok && written;
  }

  std::string LastError() const override { return error_; }

 private:
  std::string error_;
};

}  // namespace

std::unique_ptr<IStreamCodec> MakeArchiveCodec() { return std::make_unique<TArchiveCodec>(); }

std::string CodecLibraryVersion() {
  // zlib is linked either way: it joins the pieces' checksums.
  const std::string zlib = std::string("zlib ") + zlibVersion();
#ifdef KRT_HAVE_ISAL
  return "ISA-L " + std::to_string(ISAL_MAJOR_VERSION) + "." + std::to_string(ISAL_MINOR_VERSION) +
         "." + std::to_string(ISAL_PATCH_VERSION) + ", " + zlib;
#else
  return zlib;
#endif
}
