#pragma once
// Reads the header of one archive without touching its payload.

#include <string>

#include "archive/archive_format.h"

// What a header gives to show: names decoded for display, the kind, date and versions.
TArchiveInfo ArchiveInfoOf(const TArchiveHeader& h);

// An archive as every reader takes it (ReadAcceptedHeader), or why it was refused.
struct TArchiveInspection {
  bool opened = false;                            // false: reason is the system's
  THeaderRefusal refusal = THeaderRefusal::None;  // after opening
  std::string reason;                             // why it could not be opened or read
  TArchiveHeader header;
  TArchiveInfo info;
  bool Accepted() const { return opened && refusal == THeaderRefusal::None; }
};

// Never throws; the file is always closed again.
TArchiveInspection InspectArchive(const std::string& filename);
