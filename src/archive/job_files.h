#pragma once
// File steps the jobs share.

#include <string>

// Copies src to dst (created or truncated), with sync also flushing it to the disk. On failure
// a partial dst is removed.
bool CopyWholeFile(const std::string& src, const std::string& dst, bool sync);
// False when target exists and is not a regular file (a device, a FIFO, a folder, or a link to
// one): putting a new file in its place would replace something that is no file of ours.
bool IsReplaceableTarget(const std::string& target);
// Renames from over to (replacing it) and flushes the folder entry. Refuses a target that
// IsReplaceableTarget refuses, with errno EEXIST.
bool RenameReplacing(const std::string& from, const std::string& to);
// Name of the copy written beside target before it is renamed over it.
std::string ReplacementTempName(const std::string& target);
