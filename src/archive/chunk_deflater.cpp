#include "archive/chunk_deflater.h"

#include <zlib.h>

#ifdef KRT_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

namespace {

// Room for the worst case of incompressible data: stored blocks add 5 bytes per 64 KiB; the
// flush marker and block headers add a few more. The loops below grow the buffer if ever short.
size_t OutputBound(size_t size) { return size + size / 8192 + 1024; }

}  // namespace

#ifdef KRT_HAVE_ISAL

// ISA-L level 1: the fastest level with Huffman codes fitted to the data.
struct TChunkDeflater::TState {
  std::vector<uint8_t> levelBuffer = std::vector<uint8_t>(ISAL_DEF_LVL1_DEFAULT);
  isal_zstream stream{};
};

TChunkDeflater::TChunkDeflater() : state_(std::make_unique<TState>()) {}
TChunkDeflater::~TChunkDeflater() = default;

const char* TChunkDeflater::EngineName() { return "isa-l"; }

bool TChunkDeflater::Deflate(const uint8_t* dictionary, size_t dictionarySize, const uint8_t* in,
                             size_t size, bool last, std::vector<uint8_t>& out) {
  isal_zstream& s = state_->stream;
  isal_deflate_init(&s);
  s.level = 1;
  s.level_buf = state_->levelBuffer.data();
  s.level_buf_size = static_cast<uint32_t>(state_->levelBuffer.size());
  s.gzip_flag = IGZIP_DEFLATE;
  s.hist_bits = 15;
  s.end_of_stream = last ? 1 : 0;
  s.flush = last ? NO_FLUSH : SYNC_FLUSH;
  if (dictionarySize > 0 && isal_deflate_set_dict(&s, const_cast<uint8_t*>(dictionary),
                                                  static_cast<uint32_t>(dictionarySize)) != COMP_OK)
    return false;
  out.resize(OutputBound(size));
  s.next_in = const_cast<uint8_t*>(in);
  s.avail_in = static_cast<uint32_t>(size);
  size_t produced = 0;
  for (int idle = 0;;) {
    s.next_out = out.data() + produced;
    s.avail_out = static_cast<uint32_t>(out.size() - produced);
    if (isal_deflate(&s) != COMP_OK) return false;
    produced = out.size() - s.avail_out;
    // With room left in the output, all input is consumed and flushed.
    if (s.avail_out > 0 && s.avail_in == 0 && (!last || s.internal_state.state == ZSTATE_END))
      break;
    if (s.avail_out == 0)
      out.resize(out.size() * 2);
    else if (++idle > 4)
      return false;
  }
  out.resize(produced);
  return true;
}

uint32_t Adler32(uint32_t adler, const uint8_t* data, size_t size) {
  return isal_adler32(adler, data, size);
}

#else

// zlib level 1, 15-bit window, memory level 8, default strategy: what the archives always had.
struct TChunkDeflater::TState {
  z_stream stream{};
  bool ready = false;
  ~TState() {
    if (ready) deflateEnd(&stream);
  }
};

TChunkDeflater::TChunkDeflater() : state_(std::make_unique<TState>()) {
  state_->ready = deflateInit2(&state_->stream, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
}
TChunkDeflater::~TChunkDeflater() = default;

const char* TChunkDeflater::EngineName() { return "zlib"; }

bool TChunkDeflater::Deflate(const uint8_t* dictionary, size_t dictionarySize, const uint8_t* in,
                             size_t size, bool last, std::vector<uint8_t>& out) {
  z_stream& z = state_->stream;
  if (!state_->ready || deflateReset(&z) != Z_OK) return false;
  if (dictionarySize > 0 &&
      deflateSetDictionary(&z, dictionary, static_cast<uInt>(dictionarySize)) != Z_OK)
    return false;
  out.resize(OutputBound(size));
  z.next_in = const_cast<Bytef*>(in);
  z.avail_in = static_cast<uInt>(size);
  size_t produced = 0;
  const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
  for (;;) {
    z.next_out = out.data() + produced;
    z.avail_out = static_cast<uInt>(out.size() - produced);
    const int rc = deflate(&z, flush);
    if (rc == Z_STREAM_ERROR) return false;
    produced = out.size() - z.avail_out;
    if (last ? rc == Z_STREAM_END : (z.avail_in == 0 && z.avail_out > 0)) break;
    if (z.avail_out == 0) out.resize(out.size() * 2);
  }
  out.resize(produced);
  return true;
}

uint32_t Adler32(uint32_t adler, const uint8_t* data, size_t size) {
  // zlib counts in uInt; feed it in pieces that fit.
  while (size > 0) {
    const size_t n = std::min<size_t>(size, 1u << 30);
    adler = static_cast<uint32_t>(adler32(adler, data, static_cast<uInt>(n)));
    data += n;
    size -= n;
  }
  return adler;
}

#endif

uint32_t Adler32Combine(uint32_t adlerA, uint32_t adlerB, uint64_t sizeB) {
  return static_cast<uint32_t>(adler32_combine64(adlerA, adlerB, static_cast<z_off64_t>(sizeB)));
}
