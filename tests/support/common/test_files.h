#pragma once
// Whole files and folder listings as the tests compare them.

#include <string>
#include <vector>

// The file's bytes; empty when it cannot be read (a test compares them with what it expects).
std::string ReadFileBytes(const std::string& path);
// Creates or truncates the file; throws std::runtime_error when it cannot be written.
void WriteFileBytes(const std::string& path, const std::string& bytes);
// Names in a folder, sorted; none when it cannot be read.
std::vector<std::string> AllFolderNames(const std::string& folder);
// The same without the jobs' journal of temporaries, which a job run outside the programs'
// folder locks leaves behind (its own tests look at it with AllFolderNames).
std::vector<std::string> FolderNames(const std::string& folder);
