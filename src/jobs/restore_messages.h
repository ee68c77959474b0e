#pragma once
// The message a restore ends with, for its result code.

#include <cstdint>
#include <string>

#include "jobs/backup.h"
#include "jobs/job_results.h"

// The code's own text, empty for a code that has none (0 and 10 included).
std::string RestoreCodeText(int32_t code);
// What the user is told: success (also for 10, with the code appended), else the failure text,
// the code and the code's own text, followed by what the failure left for the user to act on.
std::string RestoreOutcomeText(int32_t code, const TRestoreAftermath& aftermath = {});
