#include <windows.h>

#include <atomic>
#include <cstring>

#include "common/os/process.h"
#include "common/os/stop_requests.h"

namespace stop_requests {

namespace {

// The console event that asked to stop, plus one; 0 while none came.
std::atomic<DWORD> gEvent{0};
const char* gNotice = "";

// The process ends when the handler of a closing console returns (after at most some seconds):
// it waits that long for the work to unwind and end the process itself.
constexpr DWORD kClosingGraceMs = 4500;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  DWORD none = 0;
  if (gEvent.compare_exchange_strong(none, event + 1))
    os::WriteToErrorOutput(gNotice, std::strlen(gNotice));
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
    ::Sleep(kClosingGraceMs);
  return TRUE;
}

}  // namespace

void StartWatching(const char* notice) {
  gNotice = notice;
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool Requested() { return gEvent.load() != 0; }

const char* RequestName() {
  switch (gEvent.load()) {
    case CTRL_C_EVENT + 1:
      return "Ctrl+C";
    case CTRL_BREAK_EVENT + 1:
      return "Ctrl+Break";
    case CTRL_CLOSE_EVENT + 1:
      return "the console closing";
    default:
      return "the end of the session";
  }
}

// What Windows reports for a console program that Ctrl+C ended.
int RequestExitCode() { return static_cast<int>(STATUS_CONTROL_C_EXIT); }

void EndAsRequested() { ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT)); }

}  // namespace stop_requests
