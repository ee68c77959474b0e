#pragma once
// Whether the files a run is about to write fit on the disks that hold their folders.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Bytes a run will have on disk at once in one folder, and what they are, for the message.
struct TSpaceNeed {
  std::string folder;
  uint64_t bytes = 0;
  std::string what;  // "dump 1.2 GiB", ...
};

// Needs of folders on the same file system add up. nullopt when everything fits; otherwise the
// message naming the folder, the estimate and what is free. A folder whose file system cannot be
// asked is not checked (the write itself will report the problem).
std::optional<std::string> CheckFreeSpace(const std::vector<TSpaceNeed>& needs);

// "512 B", "3.4 KiB", "1.2 GiB".
std::string SizeText(uint64_t bytes);
