#pragma once
// Compression of the archive payload behind an interface, so that another deflate engine can
// replace zlib without its callers changing.

#include <memory>
#include <string>

#include "archive/byte_stream.h"

class IStreamCodec {
 public:
  virtual ~IStreamCodec() = default;
  // The whole of source into sink; false on any failure.
  virtual bool Compress(IByteSource& source, IByteSink& sink) = 0;
  // The whole of source, which must be exactly one complete stream: a truncated stream, a bad
  // checksum or bytes after the end are failures.
  virtual bool Decompress(IByteSource& source, IByteSink& sink) = 0;
  // What went wrong in the last failing call.
  virtual std::string LastError() const = 0;
};

// RFC 1950 zlib with a 15-bit window, the fastest level, compressed on every core (see
// parallel_deflate.h). Decompress reads any such stream, from any zlib writer.
std::unique_ptr<IStreamCodec> MakeArchiveCodec();

// The library that makes and reads the payload, with its version: "ISA-L 2.30.0" or
// "zlib 1.2.13".
std::string CodecLibraryVersion();
