#pragma once
// restore --from PLACE and test-restore --from PLACE: the archive named on the command line is
// read from a place of the second copy, so a restore works when the server's own disk is gone.
// A folder is read where it is; an rclone remote's archive is first downloaded into the working
// folder under a temporary name, NAME.download-<random>, removed when the run ends. It is
// written before the folder's lock is taken, so the run holds it locked while it lives: the
// sweep of leftovers takes only one no run holds (one a run killed hard left).

#include <optional>
#include <string>

#include "cli/report/run.h"
#include "cli/server/server_options.h"
#include "common/os/file_operations.h"

// The download of one run; removed when it goes.
class TFetchedArchive {
 public:
  TFetchedArchive() = default;
  ~TFetchedArchive();
  TFetchedArchive(const TFetchedArchive&) = delete;
  TFetchedArchive& operator=(const TFetchedArchive&) = delete;

  std::string path;  // empty: nothing was downloaded
  // Open and locked while the download is in use.
  file_system::TNativeFile held = file_system::kNoFile;
};

// Points o.archive at the archive of the place o.from names (downloading it into fetched when the
// place is a remote); the exit code when it cannot be had.
std::optional<int> FetchFromPlace(TRun& run, TRestoreOptions& o, TFetchedArchive& fetched);
