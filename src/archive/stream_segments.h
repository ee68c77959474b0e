#pragma once
// Where a payload stream may be cut so that its parts inflate side by side. Every few pieces the
// writer starts a piece without a dictionary, and marks the point before it with a second empty
// stored block after the one that ends every piece: the two together are the nine bytes below,
// byte-aligned. Any inflater reads them as two empty blocks, so the stream stays one ordinary
// zlib stream; a reader that finds them can inflate what follows without what came before.

#include <cstddef>
#include <cstdint>

// Pieces from one cut point to the next.
inline constexpr size_t kPiecesPerSegment = 4;

// An empty stored block that begins on a byte boundary: header bits 000, padding, LEN 0, NLEN.
inline constexpr uint8_t kEmptyStoredBlock[5] = {0x00, 0x00, 0x00, 0xFF, 0xFF};

// How a cut point looks: the end of the empty block that ends a piece (its LEN and NLEN), then
// the second one.
inline constexpr uint8_t kSegmentEnd[9] = {0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0xFF};
