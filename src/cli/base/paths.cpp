/*
 * Answers folder, size and same-volume questions from the facts that LookThrough gives for each
 * path.
 */
#include "cli/base/paths.h"

#include "common/os/file_operations.h"

bool IsDirectory(const std::string& path) { return file_system::LookThrough(path).folder; }

std::optional<uint64_t> FileSize(const std::string& path) {
  const file_system::TPathFacts facts = file_system::LookThrough(path);
  // Only a regular file has a size to report. Folders and other kinds give nullopt.
  if (!facts.regular) return std::nullopt;
  return facts.size;
}

bool SameDisk(const std::string& a, const std::string& b) {
  const file_system::TPathFacts fa = file_system::LookThrough(a), fb = file_system::LookThrough(b);
  // Both paths must exist, so a path without facts never counts as sharing a disk.
  return fa.exists && fb.exists && fa.key.volume == fb.key.volume;
}
