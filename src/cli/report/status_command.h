#pragma once
// krt-archive status: for each database with archives in a folder, the newest archive, whether
// it was verified and how the last run went, as a check a monitoring system or cron can call.
// It reads files only and talks to no database.

#include "cli/base/cli_output.h"

// argv[1] is "status".
int RunStatusCommand(int argc, char** argv, TCliOutput io);
