#pragma once
// The one road an archive payload takes, as a chain of filters each buffer passes once:
// packing reads, deflates, encrypts and writes; unpacking reads, decrypts, inflates and writes.
// A failure names the filter it happened in and why, so that every caller (the jobs, the
// command-line tool) turns it into its own code or message without looking inside.

#include <cstdint>
#include <optional>
#include <string>

#include "archive/byte_stream.h"

class TCbcCipher;

enum class TPipelineStage { Read, Deflate, Encrypt, Decrypt, Inflate, Write };

// "reading", "compressing", ...: for messages and the trace.
const char* PipelineStageName(TPipelineStage stage);

struct TPipelineResult {
  std::optional<TPipelineStage> failedStage;  // none: the whole input went through
  std::string reason;                         // why, in the words of the filter that failed
  uint64_t bytesRead = 0;                     // input the read filter delivered before any failure
  uint64_t bytesWritten = 0;                  // output the write filter accepted

  bool Ok() const { return !failedStage; }
  bool FailedAt(TPipelineStage stage) const { return failedStage == stage; }
  // "reading: Input/output error"; empty when it went through.
  std::string Detail() const;
};

// All of source into sink: deflated into one zlib stream, then encrypted when a cipher is given
// (the cipher's chain continues from wherever it stands).
TPipelineResult PackPayload(IByteSource& source, TCbcCipher* cipher, IByteSink& sink);

// Exactly count bytes of source into sink: decrypted, then inflated; the stream must end exactly
// with them. With readToEnd a failure of decryption, inflation or writing reads the rest of the
// payload before it is reported, so that a read failure further on (which the stages one after
// another would have met first) is the one reported.
TPipelineResult UnpackPayload(IByteSource& source, uint64_t count, TCbcCipher& cipher,
                              IByteSink& sink, bool readToEnd = false);
