#pragma once
// The paths the commands name in their messages and check before they write.

#include <cstdint>
#include <optional>
#include <string>

bool IsDirectory(const std::string& path);
std::optional<uint64_t> FileSize(const std::string& path);
bool SameDisk(const std::string& a, const std::string& b);
