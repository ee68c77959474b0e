#pragma once
// The commands of krt-archive that talk to a database: backup, restore and test-restore. They
// link the engine and the database layer, never the windows.

#include <string>

#include "cli/base/cli_output.h"
#include "cli/report/run.h"

bool IsServerCommand(const std::string& command);
// argv[1] is the command. Throws TStoppedOnRequest.
int RunServerCommand(int argc, char** argv, TCliOutput io);
