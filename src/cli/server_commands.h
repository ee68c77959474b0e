#pragma once
// The commands of krt-archive that talk to a database: backup, restore and test-restore. They
// link the engine and the database layer, never the windows.

#include <string>

#include "cli/archive_commands.h"

// A server run that a stop request cut short throws this once it has recorded and said what the
// stop changed; what it made goes as it unwinds, and the caller then ends the process as the
// request asked. A run that finished before it saw the stop returns its outcome.
struct TStoppedOnRequest {};

bool IsServerCommand(const std::string& command);
// argv[1] is the command. Throws TStoppedOnRequest.
int RunServerCommand(int argc, char** argv, TCliOutput io);

// krt-archive status: argv[1] is "status".
int RunStatusCommand(int argc, char** argv, TCliOutput io);
