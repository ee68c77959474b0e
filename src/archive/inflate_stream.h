#pragma once
// Inflation of one RFC 1950 zlib stream with a window of up to 32 KiB: ISA-L does the work when
// the build has it, zlib otherwise. Both check the header and the Adler-32 trailer.

#include <string>

#include "archive/byte_stream.h"

// The whole of source, which must be exactly one complete stream: a truncated stream, a bad
// header or checksum, or bytes after the end are failures. False with error set on failure.
bool InflateZlibStream(IByteSource& source, IByteSink& sink, std::string& error);
