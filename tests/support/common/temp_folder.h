#pragma once
// A test's own folder under the system's temporary folder, created with a random name that no
// other test or run can hold, and removed with everything in it when the object goes.

#include <string>

class TTempDir {
 public:
  // Throws std::runtime_error when the folder cannot be made.
  explicit TTempDir(const std::string& prefix = "krt-test");
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  // Without a trailing '/'.
  const std::string& Path() const { return path_; }
  // Path of a name inside the folder.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // A folder made inside (with its parents), its path ending in '/' as the jobs' folder
  // settings are written.
  std::string Subfolder(const std::string& name) const;

 private:
  std::string path_;
};
