#pragma once
// Reads an archive back end to end with the installation's pass phrase: header, password block,
// decryption and inflation of the whole payload, nothing written.

#include <cstdint>
#include <string>

#include "job_progress.h"

struct TArchiveCheck {
  int exitCode = 0;     // the krt-archive exit code: 0 sound, 3 unreadable, 4 password, 5 damaged
  std::string problem;  // empty when sound
  uint64_t dumpBytes = 0;
};

TArchiveCheck CheckArchivePayload(const std::string& path, IJobProgress* progress);
