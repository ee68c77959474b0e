#pragma once
// File steps the jobs share.

#include <string>

// Copies src to dst (created or truncated), with sync also flushing it to the disk. On failure
// a partial dst is removed.
bool CopyWholeFile(const std::string& src, const std::string& dst, bool sync);
// Replaces target with a copy of src without ever leaving target half-written: the copy is made
// beside it and renamed over it. On failure target is as it was; a target that is no regular
// file is refused before anything is copied.
bool ReplaceFileWithCopy(const std::string& src, const std::string& target);
// False when target exists and is not a regular file (a device, a FIFO, a folder, or a link to
// one): putting a new file in its place would replace something that is no file of ours.
bool IsReplaceableTarget(const std::string& target);
// Renames from over to (replacing it) and flushes the folder entry. Refuses a target that
// IsReplaceableTarget refuses, with errno EEXIST.
bool RenameReplacing(const std::string& from, const std::string& to);
// Name of the copy that ReplaceFileWithCopy writes beside target.
std::string ReplacementTempName(const std::string& target);
