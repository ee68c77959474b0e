/*
 * Formats byte counts in binary units and checks that planned writes fit. Needs are grouped by the
 * volume their folder lies on and summed, and each sum is compared with that volume's free space.
 */
#include "cli/base/free_space.h"

#include <cstdio>
#include <map>

#include "common/os/file_operations.h"

std::string SizeText(uint64_t bytes) {
  static const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  // Stops at TiB, the last unit. For example, 1536 bytes divides once and prints as "1.5 KiB",
  // while 1000 bytes stays at unit 0 and prints exactly.
  while (value >= 1024 && unit < 4) {
    value /= 1024;
    ++unit;
  }
  char buf[32];
  if (unit == 0)
    std::snprintf(buf, sizeof buf, "%llu B", static_cast<unsigned long long>(bytes));
  else
    std::snprintf(buf, sizeof buf, "%.1f %s", value, units[unit]);
  return buf;
}

std::optional<std::string> CheckFreeSpace(const std::vector<TSpaceNeed>& needs) {
  struct TDisk {
    std::string folders;
    std::string what;
    uint64_t bytes = 0;
    uint64_t free = 0;
  };
  std::map<uint64_t, TDisk> disks;
  for (const auto& need : needs) {
    const file_system::TPathFacts facts = file_system::LookThrough(need.folder);
    const auto free = file_system::FreeSpace(need.folder);
    // A folder that does not exist, or whose free space cannot be read, adds nothing to any
    // volume.
    if (!facts.exists || !free) continue;
    TDisk& d = disks[facts.key.volume];
    // Several needs may share a folder, so each folder is named only once in the message.
    if (d.folders.find(need.folder) == std::string::npos)
      d.folders += (d.folders.empty() ? "" : " and ") + need.folder;
    d.what += (d.what.empty() ? "" : ", ") + need.what;
    d.bytes += need.bytes;
    d.free = *free;
  }
  for (const auto& [dev, d] : disks) {
    (void)dev;
    // Only the first volume in key order whose needs exceed its free space is reported.
    if (d.bytes <= d.free) continue;
    return "not enough free space in " + d.folders + ": about " + SizeText(d.bytes) +
           " are needed (" + d.what + "), " + SizeText(d.free) + " are free";
  }
  return std::nullopt;
}
