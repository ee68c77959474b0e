#pragma once
// SIGTERM, SIGINT and SIGHUP for the commands that talk to a database: they never interrupt a
// statement or a file write half-way; a thread of their own notes the signal, the work stops at
// its next safe point, cleans up, and the process then ends by the same signal.

// Blocks the three signals in this thread (and so in every thread started later) and starts the
// thread that waits for them. Call before any other thread is started.
void StartStopSignalWatch();
// The signal that asked to stop, 0 while none came.
int StopSignal();
// "SIGTERM", "SIGINT", "SIGHUP".
const char* StopSignalName(int sig);
// Ends the process by the signal that asked to stop, as if it had not been caught, so that
// shells and service managers see the usual status.
[[noreturn]] void EndByStopSignal();
