#pragma once
// What one run of backup, restore or test-restore reports: printed with --json, appended to the
// run record, and the source of the metrics file. The JSON field names are documented in the
// README and must not change.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using TWallClock = std::chrono::system_clock;

// backup: what became of the second copy at one place (--copy-to).
struct TCopyReport {
  std::string place;                 // as given: a folder or rclone:REMOTE:PATH
  std::string outcome;               // "success", "failed" or "stopped"
  std::vector<std::string> copied;   // names copied and checked by this run, newest first
  std::vector<std::string> missing;  // archives of the folder the place should hold but lacks
  std::vector<std::string> retentionRemoved;
  std::string newest;   // the newest archive there after the run; empty when none
  std::string message;  // what went wrong, empty on success
};

struct TRunReport {
  std::string command;        // "backup", "restore", "test-restore"
  std::string database;       // the database backed up, restored into, or test-restored
  std::string kind;           // "sqlserver" or "access"
  std::string archiveFolder;  // empty while not known
  std::string archive;        // empty when no archive was made or named
  std::string workFolder;     // empty while not known
  uint64_t bytes = 0;         // the archive's size
  TWallClock::time_point started, finished;
  double seconds = 0;          // the job's own time, from the moment the folder was locked
  double lockWaitSeconds = 0;  // time spent waiting for another run's lock
  int exitCode = 0;
  std::optional<int> jobCode;  // the backup or restore job's result code, when it ran
  std::string outcome;         // "success", "failed" or "stopped"
  std::string message;         // the summary line or the error
  std::vector<std::string> warnings;
  std::optional<bool> verified;               // backup
  std::vector<std::string> retentionRemoved;  // backup: file names
  std::vector<TCopyReport> copies;            // backup: one per --copy-to
  std::string into;                           // restore: the database or file restored into
  std::string scratchDatabase;                // test-restore
};

// One line of JSON, no line break.
std::string RunReportJson(const TRunReport& report);

// "2026-12-16T20:40:02Z": UTC, to the second.
std::string IsoTime(TWallClock::time_point moment);
// "2026-12-16 21:40:02": local time, to the second, for people.
std::string LocalText(TWallClock::time_point moment);
// The moment a header's date (local time, days since 1899-12-30) names.
TWallClock::time_point WallTimeOfLocalDate(double date);
// Reads IsoTime's shape back; nullopt for anything else.
std::optional<TWallClock::time_point> ParseIsoTime(const std::string& text);
