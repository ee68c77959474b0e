#pragma once
// For tests of something that must never wait (a FIFO without a peer, a device): when the test
// is still running after the given time, SIGALRM ends the test program, so the test fails
// instead of hanging the suite.

#include <unistd.h>

class THangGuard {
 public:
  explicit THangGuard(unsigned seconds) { ::alarm(seconds); }
  ~THangGuard() { ::alarm(0); }
  THangGuard(const THangGuard&) = delete;
  THangGuard& operator=(const THangGuard&) = delete;
};
