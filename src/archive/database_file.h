#pragma once
// Replacing the Access database file with a restored copy, keeping what makes it that file.

#include <string>

enum class TReplaceOutcome {
  Replaced,
  Unchanged,      // failed; the file is as it was
  PartlyWritten,  // failed while overwriting the file in place: it may be incomplete
};

// Replaces the file that target names (through symbolic links) with the content of src. The
// new file keeps the old one's permission bits and, where allowed, its owner and group. It is
// written beside the old file and renamed over it; only when the folder takes no new file but
// the file itself is writable is it overwritten in place.
// srcIsDisposable: src is deleted afterwards, so the new file may be src itself (linked in place
// of a copy) when both are on one file system.
TReplaceOutcome ReplaceDatabaseFile(const std::string& src, const std::string& target,
                                    bool srcIsDisposable = false);
