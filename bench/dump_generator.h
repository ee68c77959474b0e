#pragma once
// Deterministic bytes that look like a database backup: 8 KiB pages of fleet records (numbers,
// registrations, names, times, positions, comments), index pages, empty pages and a share of
// incompressible blob pages. The same seed always gives the same bytes.

#include <cstddef>
#include <cstdint>

#include "archive/byte_stream.h"

class TDumpGenerator : public IByteSource {
 public:
  explicit TDumpGenerator(uint64_t size, uint64_t seed = 20240305);
  int64_t Read(void* buffer, size_t size) override;

  static constexpr size_t kPageSize = 8192;

 private:
  void MakePage();
  uint64_t Next();

  uint64_t size_, produced_ = 0, state_, page_ = 0;
  uint8_t buf_[kPageSize];
  size_t pos_ = kPageSize;
};
