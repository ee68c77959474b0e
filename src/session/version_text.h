#pragma once
// What --version prints: the program's version, the libraries that shape archives and
// connections, and which of the program's files were found.

#include <string>
#include <vector>

// program: "krt" or "krt-archive"; settingsFiles: the names of the settings files the program
// keeps in its settings folder.
std::string VersionText(const std::string& program, const std::vector<std::string>& settingsFiles);
