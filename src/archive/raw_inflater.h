#pragma once
// Inflation of raw deflate data from a block boundary on, in as many calls as the caller likes.
// It knows when it stands between two blocks, so that a part of a stream cut at a block boundary
// can be inflated on its own and its end confirmed. ISA-L does the work when the build has it,
// zlib otherwise.

#include <cstddef>
#include <cstdint>
#include <memory>

class TRawInflater {
 public:
  TRawInflater();
  ~TRawInflater();
  TRawInflater(const TRawInflater&) = delete;
  TRawInflater& operator=(const TRawInflater&) = delete;

  // Starts anew at a block boundary; dictionary: the output before it (its last 32 KiB count).
  // False when the library fails.
  bool Start(const uint8_t* dictionary, size_t size);

  struct TStep {
    size_t consumed = 0;  // input taken, including bytes read ahead and not used
    size_t produced = 0;
    bool finished = false;          // the final block is done
    const char* problem = nullptr;  // the data is damaged: why, in zlib's words
  };
  // As far as the input or the output room goes.
  TStep Decode(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize);
  // Every input byte given is used and decoding stands between two blocks, the last not begun.
  bool BetweenBlocks() const;
  // Once finished: whole input bytes taken but not used, which came after the final block.
  size_t UnusedBytes() const;

 private:
  struct TState;
  std::unique_ptr<TState> state_;
};
