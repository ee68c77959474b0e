#include "working_state.h"

#include "backup.h"

TWorkingState::TWorkingState() = default;

TWorkingState::~TWorkingState() = default;

TWorkingState& Work() {
  static TWorkingState state;
  return state;
}
