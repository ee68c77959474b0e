/*
 * Work() returns one process-wide state, created on its first call.
 */
#include "session/working_state.h"

#include "jobs/backup.h"

TWorkingState::TWorkingState() = default;

TWorkingState::~TWorkingState() = default;

TWorkingState& Work() {
  static TWorkingState state;
  return state;
}
