/*
 * Creates a uniquely named folder under the system's temporary folder and removes it recursively
 * when the object goes.
 */
#include "temp_folder.h"

#include <filesystem>
#include <stdexcept>

#include "common/os/file_operations.h"

namespace fs = std::filesystem;

namespace {

// Paths are UTF-8 text on every system.
fs::path Native(const std::string& utf8) {
  // Going through char8_t makes std::filesystem read the bytes as UTF-8, not in the native narrow
  // encoding.
  return fs::path(reinterpret_cast<const char8_t*>(utf8.c_str()));
}

}  // namespace

TTempDir::TTempDir(const std::string& prefix) {
  const std::string start = (fs::temp_directory_path() / (prefix + "-")).string();
  const auto made = file_system::MakeTemporaryFolder(start);
  if (!made) throw std::runtime_error("cannot create a temporary folder " + start + "...");
  path_ = *made;
}

TTempDir::~TTempDir() {
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  fs::remove_all(Native(path_), ec);
}

std::string TTempDir::Subfolder(const std::string& name) const {
  fs::create_directories(Native(*this / name));
  return *this / name + "/";
}
