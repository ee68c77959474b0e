#pragma once
// The two ends every stage of the pipeline talks to. Files implement both; tests and the
// command-line tool plug in their own (counting, discarding, chained through a cipher).

#include <cstddef>
#include <cstdint>
#include <string>

class IByteSource {
 public:
  virtual ~IByteSource() = default;
  // Up to size bytes; 0 at the end; -1 on a read error.
  virtual int64_t Read(void* buffer, size_t size) = 0;
  // Why the last failing call failed (the system's error text), empty when not known.
  virtual std::string ErrorText() const { return {}; }
};

class IByteSink {
 public:
  virtual ~IByteSink() = default;
  // All size bytes or false.
  virtual bool Write(const void* data, size_t size) = 0;
  // Why the last failing call failed (the system's error text), empty when not known.
  virtual std::string ErrorText() const { return {}; }
};

// Reads exactly size bytes, looping over short reads; false at a premature end or an error.
bool ReadExact(IByteSource& source, void* buffer, size_t size);

// Accepts and forgets everything; counts what went through.
class TNullSink : public IByteSink {
 public:
  bool Write(const void*, size_t size) override {
    written_ += size;
    return true;
  }
  uint64_t Written() const { return written_; }

 private:
  uint64_t written_ = 0;
};

// Copies exactly count bytes from source to sink; false when the source ends early or a side
// fails.
bool CopyBytes(IByteSource& source, IByteSink& sink, uint64_t count);
