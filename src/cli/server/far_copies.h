#pragma once
// backup --copy-to: after the archive is made (and verified), a second copy of it at each place,
// checked by size and SHA-256 of the bytes read back from there, with every archive of the
// database the place still lacks, newest first; then the place's own retention. A place that
// fails never touches the archive folder: the run reports it and the next run fills the gap.

#include <optional>
#include <string>
#include <vector>

#include "cli/report/run.h"
#include "cli/server/retention.h"
#include "common/db_kind.h"

struct TCopyOptions {
  std::vector<std::string> places;         // folders or rclone:REMOTE:PATH
  std::optional<TRetentionPolicy> policy;  // the places' own; else the archive folder's
  std::optional<double> timeLimitSeconds;  // no archive copy of those missing starts after it
};

struct TCopyWork {
  std::string archiveFolder;  // with a trailing delimiter
  std::string database;
  TDbKind dbType = TDbKind::SqlServer;
  std::string newArchive;         // the path of the archive this run made
  TRetentionPolicy folderPolicy;  // the archive folder's retention
};

// Copies to every place and applies its retention, before the archive folder's own retention
// runs (an archive there still counts as a copy). Fills run.Report().copies; the words for the
// summary line. Unwinds as a stopped run when a stop comes between two files.
std::string CopyToPlaces(TRun& run, const TCopyOptions& options, const TCopyWork& work);

// The message of a run whose copies failed; empty when none did.
std::string CopyFailureText(const TRunReport& report);
