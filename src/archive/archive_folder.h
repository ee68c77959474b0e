#pragma once
// The archives a folder holds, found by their headers.

#include <cstdint>
#include <string>
#include <vector>

#include "archive/datetime.h"
#include "common/db_kind.h"

struct TArchiveEntry {
  std::string path;
  TDateTime date = 0;
  uint64_t size = 0;
};

// An archive with the database its header names.
struct TFolderArchive {
  TArchiveEntry entry;
  std::string database;
  TDbKind dbType = TDbKind::SqlServer;
};

// Every regular file named *.kbk (any letter case) directly in folder whose header reads as an
// archive of either kind, with the database its header names. Never throws; an entry that
// cannot be read is left out.
std::vector<TFolderArchive> ArchivesInFolder(const std::string& folder);

// The archives of ArchivesInFolder whose header names database (compared exactly) and dbType.
std::vector<TArchiveEntry> ArchivesOfDatabase(const std::string& folder,
                                              const std::string& database, TDbKind dbType);
