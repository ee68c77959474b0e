#include "codec.h"

#include "inflate_stream.h"
#include "parallel_deflate.h"
#include "stream_threads.h"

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
