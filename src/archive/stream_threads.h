#pragma once
// Two ends that move their side's I/O onto a thread of its own, so that reading (and decrypting)
// the input, inflating and writing the output run side by side. Both keep a fixed number of
// blocks in flight: memory stays flat however long the stream is.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "archive/byte_stream.h"

// Reads the inner source ahead on a thread. The inner source is touched by that thread only,
// until Stop() (or the destructor) has returned.
class TReadAheadSource : public IByteSource {
 public:
  explicit TReadAheadSource(IByteSource& inner, size_t blockSize = 1 << 20, size_t depth = 4);
  ~TReadAheadSource() override;
  TReadAheadSource(const TReadAheadSource&) = delete;
  TReadAheadSource& operator=(const TReadAheadSource&) = delete;

  int64_t Read(void* buffer, size_t size) override;
  void Stop();

 private:
  struct TBlock {
    std::vector<uint8_t> data;
    size_t length = 0;
    int end = 0;  // 0: more follows; 1: the source ended; -1: it failed
  };
  void Run();

  IByteSource& inner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<TBlock> ready_;
  std::vector<std::vector<uint8_t>> spare_;
  bool stopping_ = false;
  TBlock current_;
  size_t position_ = 0;
  int end_ = 0;
  std::thread thread_;
};

// Writes to the inner sink behind the caller, on a thread. Finish() waits until everything is
// written and tells whether it was; the inner sink is touched by that thread only until then.
class TWriteBehindSink : public IByteSink {
 public:
  explicit TWriteBehindSink(IByteSink& inner, size_t blockSize = 1 << 20, size_t depth = 4);
  ~TWriteBehindSink() override;
  TWriteBehindSink(const TWriteBehindSink&) = delete;
  TWriteBehindSink& operator=(const TWriteBehindSink&) = delete;

  bool Write(const void* data, size_t size) override;
  bool Finish();

 private:
  bool HandOver();
  void Run();
  void Stop();

  IByteSink& inner_;
  size_t blockSize_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::pair<std::vector<uint8_t>, size_t>> queued_;
  std::vector<std::vector<uint8_t>> spare_;
  bool closing_ = false;
  bool failed_ = false;
  std::vector<uint8_t> current_;
  size_t used_ = 0;
  std::thread thread_;
};
