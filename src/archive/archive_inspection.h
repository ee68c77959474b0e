#pragma once
// Reads the header of one archive without touching its payload.

#include <string>

#include "archive/archive_format.h"

// 0 when the header was read into fi, -1 on every failure (fi is then meaningless). Never
// throws; the file is always closed again. Only the version byte is checked, not the magic.
int ReadArchiveInfo(const std::string& filename, TArchiveInfo& fi);

// The same, also handing back the raw header (version byte, kind letter, name bytes).
int InspectArchive(const std::string& filename, TArchiveInfo& fi, TArchiveHeader& raw);
