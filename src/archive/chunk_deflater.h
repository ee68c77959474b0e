#pragma once
// Raw deflate of one piece of a longer stream. Pieces compressed on their own and put one after
// another form a single valid deflate stream: each piece but the last ends with an empty stored
// block on a byte boundary and sets no final-block bit; the last ends the stream. A piece may be
// given the 32 KiB before it as its dictionary, so it compresses as well as an unbroken stream.
// ISA-L does the work when the build has it, zlib otherwise.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TChunkDeflater {
 public:
  TChunkDeflater();
  ~TChunkDeflater();
  TChunkDeflater(const TChunkDeflater&) = delete;
  TChunkDeflater& operator=(const TChunkDeflater&) = delete;

  // Replaces out with the deflate data of in; false when the library fails.
  bool Deflate(const uint8_t* dictionary, size_t dictionarySize, const uint8_t* in, size_t size,
               bool last, std::vector<uint8_t>& out);

  // Which engine the build uses, for the benches.
  static const char* EngineName();

 private:
  struct TState;
  std::unique_ptr<TState> state_;
};

// Adler-32 of data continuing from adler (1 for a fresh sum).
uint32_t Adler32(uint32_t adler, const uint8_t* data, size_t size);
// Adler-32 of A followed by B, from the sums of both and the length of B.
uint32_t Adler32Combine(uint32_t adlerA, uint32_t adlerB, uint64_t sizeB);
