#pragma once
// What the user is told when a backup from the main window did not succeed.

#include <cstdint>
#include <string>

// The step's own text for a backup code 1..13, empty for any other code.
std::string BackupCodeText(int32_t code);
// The failure text, the code and the step's text; empty for 0 (success is not announced).
// Code 10 (the archive was made, a temporary file stayed) names the leftover file instead.
std::string BackupFailureText(int32_t code);
