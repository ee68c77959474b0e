#pragma once
// Where a krt-archive command writes: its messages and, for long commands, its progress line.

#include <iosfwd>

#include "archive/job_progress.h"

struct TCliOutput {
  std::ostream& out;
  std::ostream& err;
  IJobProgress* progress = nullptr;  // the progress line of long commands; none when null
};
