#pragma once
// Which older archives of one database a folder may lose after a new backup, chosen by the date
// in their headers. Files that are not archives of that database are never considered.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_folder.h"
#include "archive/datetime.h"

struct TRetentionPolicy {
  std::optional<int> keepCount;  // the newest N archives (the new one counts)
  std::optional<int> keepDays;   // archives dated within the last D days
};

// The archives to remove: every archive that no given rule keeps. The rules add up: an archive
// is kept when it is among the keepCount newest or dated within keepDays of now. The archive at
// newArchivePath is always kept; without any rule nothing is removed.
std::vector<TArchiveEntry> ArchivesBeyondPolicy(std::vector<TArchiveEntry> archives,
                                                const std::string& newArchivePath,
                                                const TRetentionPolicy& policy, TDateTime now);

// True for the names the backup gives its archives, bck<yyyy-mm-dd_hh_nn_ss>.kbk. An
// administrator keeps an archive out of retention by renaming it.
bool IsBackupArchiveName(const std::string& fileName);

struct TRetentionChoice {
  std::vector<TArchiveEntry> remove;
  // Dated after now: a clock that was wrong must not push real archives out. Kept and left out
  // of both rules.
  std::vector<TArchiveEntry> futureDated;
};

// ArchivesBeyondPolicy over the archives retention manages: those under a backup's own name
// and not dated in the future (the new archive always counts).
TRetentionChoice ChooseRetention(const std::vector<TArchiveEntry>& archives,
                                 const std::string& newArchivePath, const TRetentionPolicy& policy,
                                 TDateTime now);
