#pragma once
// Small pieces of the operating system that several modules need.

#include <cstddef>
#include <string>

// Folder of the running program, with a trailing '/'.
std::string ProgramDir();

// This computer's name as Windows gives a NetBIOS name: the short host name in upper case,
// at most 256 characters; empty when it cannot be read.
std::string ComputerName();

// Overwrites memory so that keys and passwords do not outlive their use.
void SecureWipe(void* data, size_t size);
void SecureWipe(std::string& s);

// Adds a trailing path delimiter when missing (an empty text stays empty).
std::string IncludeTrailingPathDelimiter(const std::string& path);
