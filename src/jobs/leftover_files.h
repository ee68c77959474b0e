#pragma once
// Files the jobs make under names of their own and remove when they end. A run killed hard
// (SIGKILL, out of memory, power loss) leaves them: a full plaintext dump among them.

#include <cstdint>
#include <string>
#include <vector>

// The replacing file's temporary beside an archive: its name, ".part-" and a random tail, a
// shape only this program writes. Everything else a run may leave is named in the folder's
// journal of temporaries (archive/job_files.h) instead, so a file a user made that merely looks
// like one (an extracted bck<date>.bak, a browser's .kbk.part) is never taken for one.
bool IsJobLeftoverName(const std::string& fileName);

// A restore's download of an archive from a remote in the working folder: the archive's name,
// ".download-" and the random tail of the exclusive create (eight letters and digits). The run
// holds it locked (file_system::TryLock) while it lives, since it is written before the run
// takes the folder's lock: a lock on it tells a download in use from one a killed run left.
inline constexpr const char* kDownloadMark = ".download-";
bool IsDownloadName(const std::string& fileName);

// Removes from folder what runs killed hard left there: the files its journal of temporaries
// names, the replacing file's temporaries and downloads no run holds locked, each only while it
// is a regular file of this user with one name, last written before `before` (nanoseconds since
// 1970 UTC: the moment the caller's folder lock was taken, so whoever wrote them has ended);
// then the journal. Call under the folder's lock.
struct TLeftoverSweep {
  std::vector<std::string> removed;       // paths
  std::vector<std::string> restoreDumps;  // Rbck...bak seen and left: kept on purpose, or the
                                          // only whole copy, but a database in the clear
};
TLeftoverSweep RemoveJobLeftovers(const std::string& folder, int64_t before);

// A file a job named that could not be removed, and the system's reason.
struct TFileLeft {
  std::string path;
  std::string reason;
};
// Removes the files a job named (a stopped or failed run's); keep is spared. Returns those that
// could not be removed.
std::vector<TFileLeft> RemoveJobFiles(const std::vector<std::string>& files,
                                      const std::string& keep = {});

// At the end of a run, under the folder's lock: the journal keeps only the temporaries still
// there (those the run could not delete), and goes when none is.
void PruneTemporariesJournal(const std::string& folder);
