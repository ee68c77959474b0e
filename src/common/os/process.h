#pragma once
// The running process and the computer it runs on, as the operating system tells them:
// process_posix.cpp and process_win32.cpp, one of which the build picks. Texts are UTF-8.

#include <cstddef>
#include <cstdint>
#include <string>

namespace os {

uint64_t ProcessId();
// The full path of the running program; empty when the system cannot say.
std::string ProgramPath();
// The computer's name as the system gives it (the host name, or Windows' computer name).
std::string HostName();
// The user's home folder from the user database, for when the environment names none.
std::string HomeFolderOfUser();
// Removes a variable from the environment, so that child processes never see it. Only while no
// other thread reads the environment (at start-up).
void RemoveEnvironmentVariable(const char* name);
// Sets a variable of the environment. Only while no other thread reads the environment (before
// main): the C library may move the environment while another thread reads it. (windows.h makes
// SetEnvironmentVariable a macro, hence the name.)
void PutEnvironmentVariable(const char* name, const std::string& value);
// Whether a driver loaded into this process reads the environment this process sets. Not on
// Windows, where each C runtime keeps a copy of its own.
bool EnvironmentReachesDrivers();
// No core dump of this process: its memory holds passwords and keys. False when the system
// refused.
bool DisableCoreDumps();
// The error output is a terminal a person watches.
bool ErrorOutputIsTerminal();
// Writes to the error output; safe in a signal handler.
void WriteToErrorOutput(const char* text, size_t size);

}  // namespace os
