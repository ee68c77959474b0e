#pragma once
// Plain zlib as the reference reader of a stream: its inflate with a 15-bit window.

#include <zlib.h>

#include <string>
#include <vector>

// What plain zlib makes of a stream, one call per 64 KiB: true when it is exactly one whole
// stream; out holds what it inflated either way.
inline bool ZlibInflates(const std::string& z, std::string& out) {
  z_stream s{};
  if (inflateInit2(&s, 15) != Z_OK) return false;
  out.clear();
  std::vector<char> buf(64 * 1024);
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(z.data()));
  s.avail_in = static_cast<uInt>(z.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    s.next_out = reinterpret_cast<Bytef*>(buf.data());
    s.avail_out = static_cast<uInt>(buf.size());
    rc = inflate(&s, Z_NO_FLUSH);
    out.append(buf.data(), buf.size() - s.avail_out);
  }
  const bool whole = rc == Z_STREAM_END && s.avail_in == 0;
  inflateEnd(&s);
  return whole;
}
