#pragma once
// INI files with Windows profile semantics: section and key names compare without regard to
// letter case, values are taken literally (a backslash is just a character) except that a
// matching pair of enclosing quotes is dropped, and writing one key keeps every other line of
// the file as it was. A file in UTF-16LE with a byte order mark is read as such and written
// back the same way. Writes go to the file a symbolic link points to, keep its permission
// bits, and overwrite the file in place when its folder refuses a new file.

#include <optional>
#include <string>

class TIniFile {
 public:
  explicit TIniFile(std::string path) : path_(std::move(path)) {}

  const std::string& FileName() const { return path_; }

  // The value, or nullopt when the file, section or key is missing.
  std::optional<std::string> Read(const std::string& section, const std::string& key) const;
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& def) const;
  // Decimal integer; anything that does not parse whole reads as the default.
  int ReadInteger(const std::string& section, const std::string& key, int def) const;

  // Writes at once, creating the file when missing. Returns false when the write failed.
  bool WriteString(const std::string& section, const std::string& key, const std::string& value);
  bool WriteInteger(const std::string& section, const std::string& key, int value);

 private:
  std::string path_;
};
