#pragma once
// The Access database files of tests/fixtures/access (see the README there). Use them read-only:
// copy one into the test's own folder before anything writes to it.

#include <filesystem>
#include <stdexcept>
#include <string>

// Path of a fixture file. A missing one throws, so that the test needing it fails instead of
// passing without having run.
inline std::string AccessFixturePath(const std::string& name) {
  const std::string path = std::string(KRT_ACCESS_FIXTURES_DIR) + "/" + name;
  if (!std::filesystem::is_regular_file(path)) {
    throw std::runtime_error("missing test fixture " + path);
  }
  return path;
}
