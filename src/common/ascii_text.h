#pragma once
// Letter case of ASCII text, as SQL keywords, INI names and host names compare.

#include <string>

std::string AsciiUpper(std::string s);
// Equal but for the case of ASCII letters.
bool SameText(const std::string& a, const std::string& b);
