/*
 * Compresses a source into one zlib stream on several threads. Input is read in pieces of
 * kDeflatePieceSize bytes, and each piece goes to a worker with the 32 KiB read before it as its
 * dictionary, except at segment starts, where the dictionary is empty. The main loop keeps pieces
 * in read order in inFlight and writes the oldest as soon as it is done. After each segment's last
 * piece it adds an empty stored block, and it combines the pieces' Adler-32 sums into the trailer.
 */
#include "archive/parallel_deflate.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "archive/chunk_deflater.h"
#include "archive/piece_workers.h"
#include "archive/stream_segments.h"
#include "common/os/processors.h"

namespace {

// 32 KiB, the farthest a deflate match can reach back, so this much history is enough as a
// dictionary.
constexpr size_t kWindow = 32 * 1024;

struct TPiece {
  // Each piece allocates its input buffer once and reuses it; size says how much of it holds data.
  std::vector<uint8_t> input = std::vector<uint8_t>(kDeflatePieceSize);
  std::vector<uint8_t> dictionary, output;
  size_t size = 0;
  uint64_t index = 0;
  bool last = false;
  bool ok = false;
  uint32_t adler = 1;
};

struct TDeflateTool {
  TChunkDeflater deflater;
  void Work(TPiece& piece) {
    piece.ok = deflater.Deflate(piece.dictionary.data(), piece.dictionary.size(),
                                piece.input.data(), piece.size, piece.last, piece.output);
    // The sum starts at 1 for each piece alone; the main loop combines the sums in order.
    piece.adler = Adler32(1, piece.input.data(), piece.size);
  }
};

// A piece that starts a segment is compressed without the bytes before it.
bool StartsSegment(uint64_t index) { return index > 0 && index % kPiecesPerSegment == 0; }

// Fills buffer as far as the source goes; -1 on a read error.
int64_t ReadUpTo(IByteSource& source, uint8_t* buffer, size_t size) {
  // Loops because Read may return less than asked, so a short total happens only at the end of the
  // source.
  size_t got = 0;
  while (got < size) {
    const int64_t n = source.Read(buffer + got, size - got);
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(got);
}

bool Fail(std::string& error, const char* what) {
  error = what;
  return false;
}

}  // namespace

bool DeflateZlibStream(IByteSource& source, IByteSink& sink, std::string& error, unsigned threads) {
  error.clear();
  if (threads == 0) threads = std::min(os::UsableProcessorCount(), 8u);
  // The header zlib writes at level 1: deflate, 32 KiB window, fastest level, no dictionary.
  const uint8_t header[2] = {0x78, 0x01};
  if (!sink.Write(header, sizeof header)) return Fail(error, "write error");

  std::vector<std::unique_ptr<TPiece>> pieces;
  std::vector<TPiece*> spare;
  // threads * 2 + 1 pieces, for example 9 with 4 threads, so reading can run ahead while the
  // oldest piece is still being compressed.
  for (unsigned i = 0; i < threads * 2 + 1; ++i) {
    pieces.push_back(std::make_unique<TPiece>());
    spare.push_back(pieces.back().get());
  }
  std::deque<TPiece*> inFlight;
  std::vector<uint8_t> window;  // the last 32 KiB read, the next piece's dictionary
  uint32_t adler = 1;
  uint64_t nextIndex = 0;
  bool allRead = false;
  TPieceWorkers<TPiece, TDeflateTool> workers(
      threads);  // declared after the pieces: joined before they go

  while (!allRead || !inFlight.empty()) {
    while (!allRead && !spare.empty()) {
      TPiece* piece = spare.back();
      spare.pop_back();
      const int64_t n = ReadUpTo(source, piece->input.data(), piece->input.size());
      if (n < 0) return Fail(error, "read error");
      piece->size = static_cast<size_t>(n);
      // An input that is an exact multiple of the piece size ends with an empty piece (size 0)
      // marked last, so the loop always has a last piece to end on.
      piece->last = piece->size < piece->input.size();
      piece->index = nextIndex++;
      // The dictionary is copied, because window changes before the worker runs.
      if (StartsSegment(piece->index))
        piece->dictionary.clear();
      else
        piece->dictionary = window;
      // A full piece replaces the window with its last 32 KiB; a short one is appended, then the
      // front is trimmed back to 32 KiB.
      if (piece->size >= kWindow) {
        window.assign(piece->input.begin() + static_cast<ptrdiff_t>(piece->size - kWindow),
                      piece->input.begin() + static_cast<ptrdiff_t>(piece->size));
      } else {
        window.insert(window.end(), piece->input.begin(),
                      piece->input.begin() + static_cast<ptrdiff_t>(piece->size));
        if (window.size() > kWindow)
          window.erase(window.begin(), window.end() - static_cast<ptrdiff_t>(kWindow));
      }
      workers.Queue(piece);
      inFlight.push_back(piece);
      allRead = piece->last;
    }
    // Waiting on the oldest keeps the output in read order, even when later pieces finish first.
    TPiece* next = inFlight.front();
    inFlight.pop_front();
    workers.WaitFor(next);
    if (!next->ok) return Fail(error, "compression failed");
    if (!next->output.empty() && !sink.Write(next->output.data(), next->output.size()))
      return Fail(error, "write error");
    // When the following piece starts a segment, an empty stored block goes after this one; none
    // follows the last piece.
    if (!next->last && StartsSegment(next->index + 1) &&
        !sink.Write(kEmptyStoredBlock, sizeof kEmptyStoredBlock))
      return Fail(error, "write error");
    // Adler32Combine needs each piece's length, and the pieces must be combined in stream order.
    adler = Adler32Combine(adler, next->adler, next->size);
    spare.push_back(next);
  }

  // Per RFC 1950 the trailer is the Adler-32 sum of all input, most significant byte first.
  const uint8_t trailer[4] = {static_cast<uint8_t>(adler >> 24), static_cast<uint8_t>(adler >> 16),
                              static_cast<uint8_t>(adler >> 8), static_cast<uint8_t>(adler)};
  if (!sink.Write(trailer, sizeof trailer)) return Fail(error, "write error");
  return true;
}
