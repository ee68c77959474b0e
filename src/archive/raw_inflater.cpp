/*
 * Wraps one raw-deflate decoder, ISA-L's or zlib's. Start resets it and preloads up to 32 KiB of
 * earlier output, Decode runs it over the given buffers, and BetweenBlocks and UnusedBytes read
 * the state the last Decode left. The zlib stream is opened on the first Start and ended by
 * TState's destructor.
 */
#include "archive/raw_inflater.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

#ifdef KRT_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

#ifdef KRT_HAVE_ISAL

namespace {

// Sizes above UINT32_MAX are cut to that value; the caller then sees a smaller consumed or
// produced count and calls again.
uint32_t Clamp32(size_t size) { return static_cast<uint32_t>(std::min<size_t>(size, UINT32_MAX)); }

const char* InflateProblem(int rc) {
  switch (rc) {
    case ISAL_INVALID_LOOKBACK:
      return "invalid distance too far back";
    case ISAL_INVALID_SYMBOL:
      return "invalid code";
    case ISAL_NEED_DICT:
      return "a preset dictionary is needed";
    default:
      return "invalid block";
  }
}

}  // namespace

struct TRawInflater::TState {
  inflate_state inflate{};
};

TRawInflater::TRawInflater() : state_(std::make_unique<TState>()) {}
TRawInflater::~TRawInflater() = default;

bool TRawInflater::Start(const uint8_t* dictionary, size_t size) {
  inflate_state& s = state_->inflate;
  isal_inflate_init(&s);
  // Raw deflate: no zlib header or Adler-32 trailer is read or checked.
  s.crc_flag = ISAL_DEFLATE;
  if (size == 0) return true;
  // Deflate distances reach back at most 32 KiB, so only the tail is needed. For a size of 100000,
  // keep is 32768 and the dictionary starts at offset 67232.
  const size_t keep = std::min<size_t>(size, 32 * 1024);
  return isal_inflate_set_dict(&s, const_cast<uint8_t*>(dictionary + size - keep),
                               static_cast<uint32_t>(keep)) == COMP_OK;
}

TRawInflater::TStep TRawInflater::Decode(const uint8_t* in, size_t inSize, uint8_t* out,
                                         size_t outSize) {
  inflate_state& s = state_->inflate;
  s.next_in = const_cast<uint8_t*>(in);
  s.avail_in = Clamp32(inSize);
  s.next_out = out;
  s.avail_out = Clamp32(outSize);
  const uint32_t inGiven = s.avail_in, outGiven = s.avail_out;
  const int rc = isal_inflate(&s);
  TStep step;
  step.consumed = inGiven - s.avail_in;
  step.produced = outGiven - s.avail_out;
  if (rc < 0 || rc == ISAL_NEED_DICT) step.problem = InflateProblem(rc);
  step.finished = s.block_state == ISAL_BLOCK_FINISH;
  return step;
}

bool TRawInflater::BetweenBlocks() const {
  const inflate_state& s = state_->inflate;
  return s.avail_in == 0 && s.block_state == ISAL_BLOCK_NEW_HDR && s.read_in_length == 0 &&
         s.tmp_out_valid == s.tmp_out_processed;
}

// read_in_length counts bits; a negative value counts as none, and 20 leftover bits give 2 bytes.
size_t TRawInflater::UnusedBytes() const {
  // ISA-L reads ahead into a bit buffer: whole bytes left there came after the stream.
  return static_cast<size_t>(std::max(state_->inflate.read_in_length, 0) / 8);
}

#else

struct TRawInflater::TState {
  z_stream z{};
  bool open = false;
  bool between = true;
  ~TState() {
    if (open) inflateEnd(&z);
  }
};

TRawInflater::TRawInflater() : state_(std::make_unique<TState>()) {}
TRawInflater::~TRawInflater() = default;

bool TRawInflater::Start(const uint8_t* dictionary, size_t size) {
  TState& s = *state_;
  // The first call opens the stream with inflateInit2 at -15, zlib's raw-deflate mode with a 32
  // KiB window; later calls reset the same stream instead.
  if (s.open ? inflateReset(&s.z) != Z_OK : inflateInit2(&s.z, -15) != Z_OK) return false;
  s.open = true;
  s.between = true;
  if (size == 0) return true;
  const size_t keep = std::min<size_t>(size, 32 * 1024);
  return inflateSetDictionary(&s.z, dictionary + size - keep, static_cast<uInt>(keep)) == Z_OK;
}

TRawInflater::TStep TRawInflater::Decode(const uint8_t* in, size_t inSize, uint8_t* out,
                                         size_t outSize) {
  TState& s = *state_;
  s.z.next_in = const_cast<uint8_t*>(in);
  s.z.avail_in = static_cast<uInt>(std::min<size_t>(inSize, UINT_MAX));
  s.z.next_out = out;
  s.z.avail_out = static_cast<uInt>(std::min<size_t>(outSize, UINT_MAX));
  const uInt inGiven = s.z.avail_in, outGiven = s.z.avail_out;
  TStep step;
  // Block by block, so that where decoding stands is known when the input ends.
  int rc = Z_OK;
  for (;;) {
    const uInt inBefore = s.z.avail_in, outBefore = s.z.avail_out;
    // Z_BLOCK makes inflate return at each block boundary. The loop goes on until an error, the
    // stream's end, full output, or a pass that moves nothing.
    rc = inflate(&s.z, Z_BLOCK);
    if (rc != Z_OK || s.z.avail_out == 0) break;
    if (s.z.avail_in == inBefore && s.z.avail_out == outBefore) break;  // nothing more to do
  }
  // Z_BUF_ERROR only means no progress was possible because the input or the output ran out, so it
  // is not reported as damage.
  if (rc == Z_BUF_ERROR) rc = Z_OK;
  step.consumed = inGiven - s.z.avail_in;
  step.produced = outGiven - s.z.avail_out;
  step.finished = rc == Z_STREAM_END;
  if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_STREAM_ERROR)
    step.problem = s.z.msg ? s.z.msg : "invalid block";
  // 128 alone: at a block boundary, no bits left over, not in the last block.
  s.between = !step.finished && s.z.avail_in == 0 && s.z.data_type == 128;
  return step;
}

bool TRawInflater::BetweenBlocks() const { return state_->between; }

// zlib stops taking input at the stream's end, so consumed already leaves out any bytes after the
// final block.
size_t TRawInflater::UnusedBytes() const { return 0; }

#endif
