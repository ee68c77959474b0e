#pragma once
// A diagnostic trace, off unless the environment variable KRT_TRACE is set: "1" writes to
// standard error, any other non-empty value names a file that lines are appended to. Callers
// pass only what is safe to log: never a password, key, pass phrase or connection string.

#include <string>

// Whether KRT_TRACE switched the trace on (read once per process).
bool TraceEnabled();

// One line "krt[pid] area: text"; does nothing when the trace is off. Safe from any thread.
void Trace(const std::string& area, const std::string& text);

// Re-reads KRT_TRACE; for tests that change the variable.
void ResetTraceForTests();
