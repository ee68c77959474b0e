/*
 * Turns SIGTERM, SIGINT and SIGHUP into a stop request that the work polls. StartStopSignalWatch
 * blocks the three signals and starts a detached thread that takes them with sigwait and keeps the
 * first in gStopSignal. StopSignal reads it, and EndByStopSignal later re-raises it with its
 * default action restored.
 */
#include "stop_signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

std::atomic<int> gStopSignal{0};

sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

void StartStopSignalWatch() {
  sigset_t set = StopSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set] {
    for (;;) {
      int sig = 0;
      if (sigwait(&set, &sig) != 0) continue;
      int expected = 0;
      // Only the first signal is kept and announced; later ones are taken but change nothing.
      if (gStopSignal.compare_exchange_strong(expected, sig)) {
        const char* text =
            "krt-archive: stopping at the next safe point; nothing unfinished will be left\n";
        const ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
        (void)ignored;
      }
    }
  }).detach();
}

int StopSignal() { return gStopSignal.load(); }

const char* StopSignalName(int sig) {
  switch (sig) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

void EndByStopSignal() {
  const int sig = StopSignal() != 0 ? StopSignal() : SIGTERM;
  ::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  std::_Exit(128 + sig);
}
