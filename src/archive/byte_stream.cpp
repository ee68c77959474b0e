/*
 * Two helpers over the stream interfaces that loop over short reads: ReadExact fills a buffer
 * completely, and CopyBytes moves a fixed count through a 256 KiB buffer.
 */
#include "archive/byte_stream.h"

#include <algorithm>
#include <vector>

bool ReadExact(IByteSource& source, void* buffer, size_t size) {
  auto* p = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    int64_t n = source.Read(p, size);
    // An end (0) fails just like an error (-1), because the caller asked for an exact size.
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool CopyBytes(IByteSource& source, IByteSink& sink, uint64_t count) {
  std::vector<uint8_t> buf(256 * 1024);
  while (count > 0) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(count, buf.size()));
    int64_t n = source.Read(buf.data(), want);
    // An early end fails the copy, and the bytes already copied stay in the sink.
    if (n <= 0) return false;
    if (!sink.Write(buf.data(), static_cast<size_t>(n))) return false;
    count -= static_cast<uint64_t>(n);
  }
  return true;
}
