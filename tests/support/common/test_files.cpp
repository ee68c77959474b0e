/*
 * Reads and writes whole files in binary, and lists folder names sorted, with paths as UTF-8.
 */
#include "test_files.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// Paths and names are UTF-8 text on every system.
fs::path Native(const std::string& utf8) {
  return fs::path(reinterpret_cast<const char8_t*>(utf8.c_str()));
}

std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(Native(path), std::ios::binary);
  // A stream that did not open yields no characters, so a missing file reads as empty.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(Native(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Checked after the write, so a failed open and a failed write both throw.
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<std::string> AllFolderNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // The error_code form gives an empty listing for a missing folder instead of throwing.
  for (const auto& e : fs::directory_iterator(Native(folder), ec))
    names.push_back(Utf8(e.path().filename()));
  // Sorted because directory order is unspecified.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names = AllFolderNames(folder);
  std::erase(names, ".krt-archive.temporaries");
  return names;
}
