#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "common/os/stop_requests.h"

namespace stop_requests {

namespace {

// The signal that asked to stop; 0 while none came.
std::atomic<int> gSignal{0};

sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

int SignalOrTerm() {
  const int sig = gSignal.load();
  return sig != 0 ? sig : SIGTERM;
}

}  // namespace

void StartWatching(const char* notice) {
  // Blocked here, the signals stay blocked in every thread started later, so none of them is
  // interrupted; the thread below takes them one by one instead of a handler.
  const sigset_t set = StopSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set, notice] {
    for (;;) {
      int sig = 0;
      if (sigwait(&set, &sig) != 0) continue;
      int none = 0;
      if (gSignal.compare_exchange_strong(none, sig)) {
        const ssize_t ignored = ::write(STDERR_FILENO, notice, std::strlen(notice));
        (void)ignored;
      }
    }
  }).detach();
}

bool Requested() { return gSignal.load() != 0; }

const char* RequestName() {
  switch (SignalOrTerm()) {
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "SIGTERM";
  }
}

int RequestExitCode() { return 128 + SignalOrTerm(); }

void EndAsRequested() {
  const int sig = SignalOrTerm();
  ::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  std::_Exit(128 + sig);
}

}  // namespace stop_requests
