/*
 * Two producer-consumer pairs share a fixed pool of buffers. TReadAheadSource's thread fills spare
 * buffers and queues them in ready_; Read hands their bytes out and returns each emptied buffer to
 * spare_. TWriteBehindSink's Write fills current_ and trades each full buffer for a spare one,
 * while its thread writes the buffers out and returns them. The pool bounds memory, because each
 * producer waits when no spare buffer is left.
 */
#include "archive/stream_threads.h"

#include <algorithm>
#include <cstring>

TReadAheadSource::TReadAheadSource(IByteSource& inner, size_t blockSize, size_t depth)
    : inner_(inner) {
  // There are at least two buffers, so the thread can fill one while Read hands out another.
  for (size_t i = 0; i < std::max<size_t>(depth, 2); ++i) spare_.emplace_back(blockSize);
  thread_ = std::thread([this] { Run(); });
}

TReadAheadSource::~TReadAheadSource() { Stop(); }

void TReadAheadSource::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void TReadAheadSource::Run() {
  for (;;) {
    TBlock block;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return stopping_ || !spare_.empty(); });
      if (stopping_) return;
      block.data = std::move(spare_.back());
      spare_.pop_back();
    }
    // Fill the block, so that a source with small reads still hands over large blocks.
    while (block.length < block.data.size() && block.end == 0) {
      const int64_t n =
          inner_.Read(block.data.data() + block.length, block.data.size() - block.length);
      if (n < 0)
        block.end = -1;
      else if (n == 0)
        block.end = 1;
      else
        block.length += static_cast<size_t>(n);
    }
    const bool last = block.end != 0;
    {
      std::lock_guard lock(mutex_);
      ready_.push_back(std::move(block));
    }
    changed_.notify_all();
    // After the block that carries the end or a failure, the thread exits; Read never waits for
    // another block, because end_ is set by then.
    if (last) return;
  }
}

int64_t TReadAheadSource::Read(void* buffer, size_t size) {
  if (size == 0) return 0;
  while (position_ == current_.length) {
    if (end_ != 0) return end_ < 0 ? -1 : 0;
    std::unique_lock lock(mutex_);
    // The first call has no buffer to return yet. Later calls give the emptied buffer back before
    // waiting, so the thread can refill it.
    if (!current_.data.empty()) spare_.push_back(std::move(current_.data));
    changed_.notify_all();
    changed_.wait(lock, [this] { return !ready_.empty(); });
    current_ = std::move(ready_.front());
    ready_.pop_front();
    position_ = 0;
    // A failed block's bytes are not handed out: the reader learns of the failure first.
    if (current_.end < 0) current_.length = 0;
    end_ = current_.end;
  }
  const size_t n = std::min(size, current_.length - position_);
  std::memcpy(buffer, current_.data.data() + position_, n);
  position_ += n;
  return static_cast<int64_t>(n);
}

TWriteBehindSink::TWriteBehindSink(IByteSink& inner, size_t blockSize, size_t depth)
    : inner_(inner), blockSize_(blockSize), current_(blockSize) {
  // The count starts at 1 because current_ is already one buffer, so depth counts every buffer.
  for (size_t i = 1; i < std::max<size_t>(depth, 2); ++i) spare_.emplace_back(blockSize);
  thread_ = std::thread([this] { Run(); });
}

TWriteBehindSink::~TWriteBehindSink() { Stop(); }

void TWriteBehindSink::Stop() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void TWriteBehindSink::Run() {
  for (;;) {
    std::pair<std::vector<uint8_t>, size_t> block;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return closing_ || !queued_.empty(); });
      // Run returns only once the queue is empty, so closing still writes every block handed over
      // before it.
      if (queued_.empty()) return;
      block = std::move(queued_.front());
      queued_.pop_front();
    }
    // After one failed write the rest are skipped, but buffers still go back to spare_, so
    // HandOver never waits forever.
    const bool ok = failed_ || inner_.Write(block.first.data(), block.second);
    {
      std::lock_guard lock(mutex_);
      if (!ok) failed_ = true;
      spare_.push_back(std::move(block.first));
    }
    changed_.notify_all();
  }
}

bool TWriteBehindSink::HandOver() {
  std::unique_lock lock(mutex_);
  if (failed_) return false;
  queued_.emplace_back(std::move(current_), used_);
  changed_.notify_all();
  changed_.wait(lock, [this] { return !spare_.empty(); });
  current_ = std::move(spare_.back());
  spare_.pop_back();
  used_ = 0;
  return !failed_;
}

// With blockSize 1 MiB, used_ 768 KiB and 512 KiB written, 256 KiB fill the block, which is handed
// over, and the other 256 KiB start the next one.
bool TWriteBehindSink::Write(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const size_t n = std::min(size, blockSize_ - used_);
    std::memcpy(current_.data() + used_, p, n);
    used_ += n;
    p += n;
    size -= n;
    if (used_ == blockSize_ && !HandOver()) return false;
  }
  return true;
}

bool TWriteBehindSink::Finish() {
  // Only Finish hands over a partly filled current_; the destructor's Stop writes only the blocks
  // already queued.
  if (used_ > 0 && !HandOver()) {
    Stop();
    return false;
  }
  Stop();
  std::lock_guard lock(mutex_);
  return !failed_;
}
