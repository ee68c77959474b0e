#pragma once
// The run record: one JSON line per run of backup, restore and test-restore, appended to
// runs.jsonl in the state folder, which `status` reads. The folder is created owner-only and
// the file is owner-only; past its size limit the file becomes runs.jsonl.1 (replacing the
// one before), so the record never holds more than twice the limit.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/base/json_text.h"

inline constexpr const char* kRunRecordName = "runs.jsonl";
inline constexpr uint64_t kRunRecordLimit = 1024 * 1024;

// The state folder: the option when given, else $STATE_DIRECTORY (what systemd's
// StateDirectory= sets), else $XDG_STATE_HOME/krt, else $HOME/.local/state/krt (Windows:
// %LOCALAPPDATA%\KRT); nullopt when none of them is set.
std::optional<std::string> StateFolder(const std::optional<std::string>& option);

// Appends line (one JSON object, no line break) to the record in folder, creating the folder
// (mode 0700) and the file (0600) when missing, never through a link. What the run warns of:
// that no record was written and why, or that the record could not be turned over (the line
// is then written past the limit).
std::optional<std::string> AppendRunRecord(const std::string& folder, const std::string& line,
                                           uint64_t limit = kRunRecordLimit);

// Every line of the record that reads as a JSON object, oldest first. A missing record is
// empty; error gets the reason when one exists but cannot be read.
std::vector<TJsonFields> ReadRunRecord(const std::string& folder, std::string* error);
