#pragma once
// The archives a folder holds, found by their headers.

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "archive/datetime.h"
#include "common/db_kind.h"

struct TArchiveEntry {
  std::string path;
  TDateTime date = 0;
  uint64_t size = 0;
};

// An archive with what its header gives.
struct TFolderArchive {
  TArchiveEntry entry;
  std::string database;
  TDbKind dbType = TDbKind::SqlServer;
  TArchiveInfo info;  // names decoded for display, versions
};

// Whether a link named like an archive counts. Retention never follows one: removing it would
// be fine, but its header is not this folder's. The window's list shows a link to an archive.
enum class TArchiveLinks { Skip, FollowToRegularFiles };

// Every regular file named *.kbk (any letter case) directly in folder whose header is one the
// readers accept (ReadAcceptedHeader) and whose date is a number, with what its header gives.
// Anything else (a FIFO or device would block the reader) is left out unopened. Never throws;
// an entry that cannot be read is left out.
std::vector<TFolderArchive> ArchivesInFolder(const std::string& folder,
                                             TArchiveLinks links = TArchiveLinks::Skip);

// The archives of ArchivesInFolder whose header names database (compared exactly) and dbType.
std::vector<TArchiveEntry> ArchivesOfDatabase(const std::string& folder,
                                              const std::string& database, TDbKind dbType);
