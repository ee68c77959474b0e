/*
 * Runs an archive payload through a chain of byte filters. PackPayload reads the source,
 * compresses it with the archive codec, optionally encrypts it and writes it to the sink;
 * UnpackPayload reads a fixed byte count, decrypts it, decompresses it and writes it. TReadFilter
 * and TWriteFilter wrap the two ends, counting bytes and keeping the first failure with its
 * reason. After the codec returns, the failures are checked from the earliest stage to the latest,
 * so the result names the stage where the trouble began, together with both byte counts.
 */
#include "archive/archive_pipeline.h"

#include <algorithm>
#include <vector>

#include "archive/cipher.h"
#include "archive/codec.h"

namespace {

// The pipeline's first filter: counts what it hands on and notes why reading stopped.
class TReadFilter : public IByteSource {
 public:
  // limit: the exact number of bytes to deliver; none: read to the end of source.
  TReadFilter(IByteSource& source, std::optional<uint64_t> limit)
      : source_(source), remaining_(limit) {}

  int64_t Read(void* buffer, size_t size) override {
    // Once failed, every later call fails too, so the codec cannot carry on past the first error.
    if (failed_) return -1;
    if (remaining_) {
      // A limited input gives nothing more once its count is reached, even if the source holds
      // more.
      if (*remaining_ == 0) return 0;
      // A request is cut to what is left: with 10 bytes remaining and a 64 KiB buffer, the source
      // is asked for 10.
      size = static_cast<size_t>(std::min<uint64_t>(size, *remaining_));
    }
    const int64_t n = source_.Read(buffer, size);
    // With a limit, a 0 from the source for a non-empty request means the input is shorter than
    // the count; without a limit, 0 is the normal end.
    if (n < 0 || (n == 0 && remaining_ && size > 0)) {
      failed_ = true;
      reason_ = n < 0 ? source_.ErrorText() : "the input ends early";
      // A failure always carries some reason text.
      if (reason_.empty()) reason_ = "read error";
      return -1;
    }
    delivered_ += static_cast<uint64_t>(n);
    if (remaining_) *remaining_ -= static_cast<uint64_t>(n);
    return n;
  }
  std::string ErrorText() const override { return reason_; }

  // Reads what is left of a limited input, discarding it; false when that fails.
  bool ReadRest() {
    // A 1 MiB scratch buffer; the bytes read into it are only counted.
    std::vector<uint8_t> buffer(1 << 20);
    while (!failed_ && remaining_ && *remaining_ > 0) Read(buffer.data(), buffer.size());
    // Without a limit the loop never runs and nothing is read.
    return !failed_;
  }

  bool Failed() const { return failed_; }
  uint64_t Delivered() const { return delivered_; }

 private:
  IByteSource& source_;
  std::optional<uint64_t> remaining_;
  uint64_t delivered_ = 0;
  bool failed_ = false;
  std::string reason_;
};

// The pipeline's last filter: counts what the sink accepts and notes why it refused.
class TWriteFilter : public IByteSink {
 public:
  explicit TWriteFilter(IByteSink& sink) : sink_(sink) {}

  bool Write(const void* data, size_t size) override {
    if (failed_) return false;
    if (!sink_.Write(data, size)) {
      failed_ = true;
      reason_ = sink_.ErrorText();
      if (reason_.empty()) reason_ = "write error";
      return false;
    }
    // The sink writes all bytes or fails, so whole sizes are counted only after a success.
    accepted_ += size;
    return true;
  }
  std::string ErrorText() const override { return reason_; }

  bool Failed() const { return failed_; }
  uint64_t Accepted() const { return accepted_; }

 private:
  IByteSink& sink_;
  uint64_t accepted_ = 0;
  bool failed_ = false;
  std::string reason_;
};

// The byte counts reached before the failure go with it for the caller's report.
TPipelineResult Failure(TPipelineStage stage, std::string reason, const TReadFilter& read,
                        const TWriteFilter& write) {
  TPipelineResult r;
  r.failedStage = stage;
  r.reason = std::move(reason);
  r.bytesRead = read.Delivered();
  r.bytesWritten = write.Accepted();
  return r;
}

}  // namespace

const char* PipelineStageName(TPipelineStage stage) {
  switch (stage) {
    case TPipelineStage::Read:
      return "reading";
    case TPipelineStage::Deflate:
      return "compressing";
    case TPipelineStage::Encrypt:
      return "encrypting";
    case TPipelineStage::Decrypt:
      return "decrypting";
    case TPipelineStage::Inflate:
      return "inflating";
    case TPipelineStage::Write:
      return "writing";
  }
  // Reached only for a value outside the enumeration.
  return "working";
}

std::string TPipelineResult::Detail() const {
  if (!failedStage) return {};
  return std::string(PipelineStageName(*failedStage)) + ": " + reason;
}

TPipelineResult PackPayload(IByteSource& source, TCbcCipher* cipher, IByteSink& sink) {
  TReadFilter read(source, std::nullopt);
  TWriteFilter write(sink);
  std::optional<TEncryptingSink> encrypt;
  // The encrypting sink sits between the codec and the write filter, so the compressed bytes are
  // encrypted before they are counted as written.
  if (cipher) encrypt.emplace(*cipher, write);
  IByteSink& deflated = encrypt ? static_cast<IByteSink&>(*encrypt) : write;
  const auto codec = MakeArchiveCodec();
  // The codec has joined its threads when it returns: the filters' notes are settled.
  const bool compressed = codec->Compress(read, deflated);
  // Finish runs only after a successful compression.
  const bool finished = compressed && (!encrypt || encrypt->Finish());
  // The earliest filter that failed is the cause; the later ones only saw its effect.
  if (read.Failed()) return Failure(TPipelineStage::Read, read.ErrorText(), read, write);
  if (encrypt && encrypt->CipherFailed())
    return Failure(TPipelineStage::Encrypt, encrypt->ErrorText(), read, write);
  if (write.Failed()) return Failure(TPipelineStage::Write, write.ErrorText(), read, write);
  // Compression is blamed only when no filter noted a failure, since a read or write error also
  // makes Compress fail.
  if (!compressed) return Failure(TPipelineStage::Deflate, codec->LastError(), read, write);
  // Finish failed without the write filter noting it, so a general write reason is given.
  if (!finished) return Failure(TPipelineStage::Write, "write error", read, write);
  TPipelineResult r;
  r.bytesRead = read.Delivered();
  r.bytesWritten = write.Accepted();
  return r;
}

TPipelineResult UnpackPayload(IByteSource& source, uint64_t count, TCbcCipher& cipher,
                              IByteSink& sink, bool readToEnd) {
  TReadFilter read(source, count);
  TWriteFilter write(sink);
  bool inflated = false;
  bool cipherFailed = false;
  std::string cipherReason;
  const auto codec = MakeArchiveCodec();
  {
    // The block ends the decrypting source's life before ReadRest reads through the same read
    // filter.
    TDecryptingSource decrypt(cipher, read, count);
    inflated = codec->Decompress(decrypt, write);
    cipherFailed = decrypt.CipherFailed();
    if (cipherFailed) cipherReason = decrypt.ErrorText();
  }
  // Drains only after a failure that was not a read failure. If inflation fails 1 MB into a 5 MB
  // payload and the disk read fails at 3 MB, the result reports Read.
  if (!inflated && readToEnd && !read.Failed()) read.ReadRest();
  if (read.Failed()) return Failure(TPipelineStage::Read, read.ErrorText(), read, write);
  if (cipherFailed) return Failure(TPipelineStage::Decrypt, cipherReason, read, write);
  if (write.Failed()) return Failure(TPipelineStage::Write, write.ErrorText(), read, write);
  // Inflation is blamed last, when no filter recorded its own failure.
  if (!inflated) return Failure(TPipelineStage::Inflate, codec->LastError(), read, write);
  TPipelineResult r;
  r.bytesRead = read.Delivered();
  r.bytesWritten = write.Accepted();
  return r;
}
