#pragma once
// Inflation of one RFC 1950 zlib stream with a window of up to 32 KiB: ISA-L does the work when
// the build has it, zlib otherwise. A stream with cut points (stream_segments.h) is inflated on
// every core, part by part; anything else, from the first point where that does not hold, as one
// stream, with the same outcome.

#include <string>

#include "archive/byte_stream.h"

// The whole of source, which must be exactly one complete stream: a truncated stream, a bad
// header or checksum, or bytes after the end are failures. threads 0 means one per processor the
// process may use. False with error set on failure.
bool InflateZlibStream(IByteSource& source, IByteSink& sink, std::string& error,
                       unsigned threads = 0);
