#pragma once
// Small pieces of the operating system that several modules need.

#include <cstddef>
#include <string>

// Folder of the running program, with a trailing '/'.
std::string ProgramDir();

// Longest computer name Windows gives programs.
inline constexpr size_t kNetBiosNameLength = 15;

// A host name in the form Windows gives programs as the computer name: the part before the
// first '.', in upper case, cut to 15 bytes (never inside a UTF-8 character).
std::string NetBiosName(const std::string& hostName);

// This computer's name as NetBiosName gives it; empty when it cannot be read.
std::string ComputerName();

// Overwrites memory so that keys and passwords do not outlive their use.
void SecureWipe(void* data, size_t size);
void SecureWipe(std::string& s);

// Adds a trailing path delimiter when missing (an empty text stays empty). On Windows a
// trailing backslash counts as one, and a path of the verbatim form (\\?\Z:\krt) gets one.
std::string IncludeTrailingPathDelimiter(const std::string& path);

// The position of the last path delimiter ('/'; on Windows '\\' too), npos when there is none.
size_t FindLastPathDelimiter(const std::string& path);

// The folder a local path names its file in, up to and including the last path delimiter:
// "./" when it names none, so that a file beside it, a lock or a scan finds the same folder.
std::string FolderOf(const std::string& path);
// What follows the last path delimiter: the whole path when there is none.
std::string FileNameOf(const std::string& path);

// Whether path names the same place from any current folder: "/srv/x"; on Windows "D:\\x" or
// "\\\\server\\share\\x", not "\\x" (the current drive's) nor "D:x".
bool IsAbsolutePath(const std::string& path);
