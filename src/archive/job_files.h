#pragma once
// How the jobs make and check their files. Every file a job makes is new: a name that is taken
// (a file, a link someone planted) fails the step that wanted it and is left as it is.

#include <string>
#include <vector>

#include "archive/file_stream.h"
#include "archive/job_progress.h"

// The record, in a folder a job writes, of the temporaries it is about to make there. A run
// killed hard leaves it; the next run that locks the folder removes what it names and nothing
// else (jobs/leftover_files.h): a file of the same shape of name that a user made is never
// taken for a temporary.
inline constexpr const char* kTemporariesJournalName = ".krt-archive.temporaries";
// Notes the name of path in the record of its folder, before the file is made. The caller
// holds the folder's lock. A name that cannot be noted is only traced: the job goes on, and a
// run killed hard then leaves that file for the user.
void JournalTemporary(const std::string& path);

enum class TJobFileLife {
  Temporary,  // journaled first (above)
  MayBeKept,  // never removed by a later run: a restore's dump may be the only whole copy
};

// Opens path with one of the Create modes and, once it exists, tells the progress that the job
// made it (whoever runs the job may remove it after a failure). An earlier run's file left at the
// name (a regular file of this user with no other name) is removed first; anything else there
// (a link, a file of another user) is left as it is and the call fails.
bool CreateJobFile(TFileStream& file, const std::string& path, TFileStream::Mode mode,
                   IJobProgress* progress, TJobFileLife life = TJobFileLife::Temporary);
// Nothing, not even a dangling link, has the name.
bool IsFreeName(const std::string& path);
// The dump the server wrote at a name that was free: a regular file of one name, not a link.
// Anything else is someone else's and is neither read nor removed.
bool IsServerDump(const std::string& path);
// Deletes a temporary the job made. One that stays is added to left as "path: reason", for the
// user to delete by hand: a dump is the database in the clear.
void DeleteJobTemporary(const std::string& path, std::vector<std::string>& left);
// The temporaries left, one a line, as the outcome's detail tells them.
std::string LeftTemporariesDetail(const std::vector<std::string>& left);
// The restores' dumps (Rbck<date>.bak) in folder, as paths: never removed by a later run (kept
// on purpose, or the only whole copy), but each a database in the clear that someone must
// delete.
std::vector<std::string> RestoreDumpsIn(const std::string& folder);
