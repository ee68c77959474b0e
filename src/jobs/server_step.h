#pragma once
// The server's own long step of a job (its BACKUP or RESTORE statement), run so that a progress
// display learns the server's percent while it runs and, where the step may be stopped, a stop
// request cancels it at once.
//
// The percent comes from two places, whichever is further: the server's "N percent processed."
// messages (STATS), as the driver hands them over, and the server's own view of its running
// requests (sys.dm_exec_requests), read about twice a second on a connection of its own. The
// second serves a driver that holds the messages back until the statement's end, as FreeTDS's
// ODBC driver does; that is noted once in the trace.

#include <optional>
#include <string>

#include "archive/job_progress.h"
#include "db/db.h"

// The clause a job adds to its BACKUP or RESTORE: a progress message every few percent.
std::string ServerStatsOption();
// The percent of the server's progress message (3211, "45 percent processed."); nullopt for any
// other text.
std::optional<int> ServerPercentOf(const std::string& message);

enum class TServerStepStop {
  Cancel,        // a stop request cancels the statement (the server leaves nothing of it)
  AfterTheStep,  // the statement runs to its end; a stop is for the caller to honour after it
};

// Runs command's statement with progress passed to progress (null: a plain Execute). With
// Cancel, a stop request cancels it: it then raises a TDbError with SQLSTATE HY008.
void RunServerStep(TDbCommand& command, IJobProgress* progress, TServerStepStop stop);
