#pragma once
// An RFC 1950 zlib stream made from pieces compressed side by side on every core: the pieces are
// joined in order into one deflate stream, behind the usual two-byte header, and the Adler-32 of
// the whole input, combined from the pieces' sums, follows as the trailer. Any zlib inflate with
// a 15-bit window reads the result as one ordinary stream.

#include <cstddef>
#include <string>

#include "archive/byte_stream.h"

// Input bytes per piece; memory is a few pieces per thread whatever the input size.
inline constexpr size_t kDeflatePieceSize = 1 << 20;

// The whole of source into sink. threads 0 means one per processor the process may use. False with
// error set on failure.
bool DeflateZlibStream(IByteSource& source, IByteSink& sink, std::string& error,
                       unsigned threads = 0);
