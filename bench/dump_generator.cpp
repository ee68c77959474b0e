/*
 * Produces a fixed-size byte stream page by page. Read copies bytes out of an 8 KiB buffer and
 * calls MakePage whenever that buffer is used up. MakePage picks a random page kind and fills the
 * buffer from the splitmix64 state. A page is built only at a page boundary and takes its random
 * numbers in a fixed order. So the bytes depend on the seed alone, not on how callers size their
 * Read calls.
 */
#include "dump_generator.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

const char* const kNames[] = {"Kowalski",    "Nowak",     "Wisniewski", "Wojcik",  "Kaminski",
                              "Lewandowski", "Zielinski", "Szymanski",  "Wozniak", "Dabrowski",
                              "Jensen",      "Hansen",    "Pedersen",   "Larsen",  "Nielsen"};
const char* const kWords[] = {"delivery", "late",  "fuel",   "service", "tyre",  "route",
                              "client",   "depot", "loaded", "empty",   "delay", "ok",
                              "invoice",  "km",    "driver", "border",  "ferry", "night"};

}  // namespace

// state_ starts at the seed, so two generators with equal seeds give equal streams.
TDumpGenerator::TDumpGenerator(uint64_t size, uint64_t seed) : size_(size), state_(seed) {}

uint64_t TDumpGenerator::Next() {
  // splitmix64
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

void TDumpGenerator::MakePage() {
  std::memset(buf_, 0, sizeof buf_);
  // The page kind is split by share: 0–7 is a blob page (8 in 100), 8–17 is a free page (10),
  // 18–29 is an index page (12) and 30–99 is a data page (70).
  const uint64_t kind = Next() % 100;
  // Every page starts with PAGE and its ten-digit number; page 7 gives PAGE0000000007. The rest of
  // the first 96 bytes stays zero from the memset.
  std::snprintf(reinterpret_cast<char*>(buf_), 32, "PAGE%010llu",
                static_cast<unsigned long long>(page_));
  size_t at = 96;
  if (kind < 8) {
    // Blob page: pictures and attachments do not compress.
    for (; at + 8 <= kPageSize; at += 8) {
      const uint64_t v = Next();
      std::memcpy(buf_ + at, &v, 8);
    }
  } else if (kind < 18) {
    // Free page: mostly zeros.
  } else if (kind < 30) {
    // Index page: sorted keys with row pointers.
    uint32_t key = static_cast<uint32_t>(page_ * 97);
    // Each entry takes 12 bytes: a key, a row and four zero bytes. 674 entries fit, the last
    // ending at 8184, so the final 8 bytes stay zero. Keys start at page_*97 and rise by 1 to 5
    // each, so they strictly increase within a page.
    for (; at + 12 <= kPageSize; at += 12) {
      key += 1 + static_cast<uint32_t>(Next() % 5);
      const uint32_t row = static_cast<uint32_t>(Next() % 4000000);
      std::memcpy(buf_ + at, &key, 4);
      std::memcpy(buf_ + at + 4, &row, 4);
    }
  } else {
    // Data page: fleet records.
    char row[256];
    while (true) {
      const uint64_t r = Next();
      // when grows by 1 every 500 pages, plus up to 999/86400 per record.
      const double when = 44000.0 + static_cast<double>(page_) / 500.0 + (r % 1000) / 86400.0;
      const int n = std::snprintf(
          row, sizeof row, "%c%07u|WX %05u|%s|%.6f|%.5f|%.5f|%06u|%u|%s %s %s|", 0x10,
          static_cast<unsigned>(page_ * 40 + at / 64), static_cast<unsigned>(r % 4000),
          kNames[(r >> 12) % 15], when, 50.0 + static_cast<double>((r >> 20) % 100000) / 1e5,
          19.0 + static_cast<double>((r >> 36) % 100000) / 1e5,
          static_cast<unsigned>((r >> 8) % 900000), static_cast<unsigned>((r >> 40) % 7),
          kWords[(r >> 44) % 18], kWords[(r >> 50) % 18], kWords[(r >> 56) % 18]);
      // Stops once a record would leave fewer than 64 bytes after it, so every data page ends in
      // at least 64 zero bytes. It also stops if formatting fails.
      if (n <= 0 || at + static_cast<size_t>(n) + 64 > kPageSize) break;
      std::memcpy(buf_ + at, row, static_cast<size_t>(n));
      at += static_cast<size_t>(n);
    }
  }
  ++page_;
  // pos_ = 0 marks the new page as unread; pos_ starts at kPageSize, so the first Read builds page
  // 0.
  pos_ = 0;
}

int64_t TDumpGenerator::Read(void* buffer, size_t size) {
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  // Returns fewer bytes than asked only once size_ bytes have been produced; after that every call
  // returns 0.
  while (done < size && produced_ < size_) {
    if (pos_ == kPageSize) MakePage();
    // Takes the smallest of what the caller still wants, what is left in the page and what is left
    // of size_. With size_ 10000 and a 16384-byte request, this gives 8192 and then 1808.
    const size_t n =
        static_cast<size_t>(std::min<uint64_t>({size - done, kPageSize - pos_, size_ - produced_}));
    std::memcpy(out + done, buf_ + pos_, n);
    pos_ += n;
    done += n;
    produced_ += n;
  }
  return static_cast<int64_t>(done);
}
