#pragma once
// Requests from outside to stop the process (Ctrl+C, a service manager stopping it, the terminal
// closing) turned into a flag that long work polls at its safe points: nothing is cut off
// half-way, and what the work made unwinds with it. This is the only place that knows how the
// operating system delivers them: SIGINT, SIGTERM and SIGHUP in stop_requests_posix.cpp, the
// console's events (Ctrl+C, Ctrl+Break, closing) in stop_requests_win32.cpp.

namespace stop_requests {

// From here on a request no longer ends the process but is noted, and notice (text that lives as
// long as the process) is written to stderr on the first one. Call once, before any other thread
// is started.
void StartWatching(const char* notice);
// True once a request came.
bool Requested();
// What asked to stop, for messages: "SIGTERM", "SIGINT", "SIGHUP"; "Ctrl+C" and the like on
// Windows.
const char* RequestName();
// The exit status a shell reports for a process the request ended.
int RequestExitCode();
// Ends the process as the request would have ended it uncaught, so that shells and service
// managers see their usual status.
[[noreturn]] void EndAsRequested();

}  // namespace stop_requests
