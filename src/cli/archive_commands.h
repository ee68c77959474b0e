#pragma once
// The commands of krt-archive. Each returns the process exit code and writes its messages to
// the given streams.

#include <iosfwd>
#include <optional>
#include <string>

#include "datetime.h"
#include "job_progress.h"

enum TExitCode : int {
  kExitOk = 0,
  kExitFailure = 1,         // the output could not be written, settings missing, ...
  kExitUsage = 2,           // wrong command line
  kExitUnreadable = 3,      // file missing, unreadable, truncated header, not an archive
  kExitWrongPassword = 4,   // the password does not match the archive's password block
  kExitDamagedPayload = 5,  // the payload does not decrypt and inflate into a whole stream
};

struct TCliOutput {
  std::ostream& out;
  std::ostream& err;
  IJobProgress* progress = nullptr;  // the progress line of long commands; none when null
};

int InspectCommand(const std::string& file, TCliOutput io);
// Without a password (nullopt or empty) the deployment's ArchivePassPhrase is used.
int VerifyCommand(const std::string& file, const std::optional<std::string>& password,
                  TCliOutput io);
int ExtractCommand(const std::string& file, const std::string& dump,
                   const std::optional<std::string>& password, TCliOutput io);

struct TPackOptions {
  std::string dump;
  std::string archive;
  std::string database;
  int dbType = 1;                 // 1 SQL Server, 2 Access
  std::string dbVersion;          // empty: the header repeats the application version
  std::optional<TDateTime> date;  // nullopt: now
};
int PackCommand(const TPackOptions& options, TCliOutput io);

// Parses the whole command line and runs the command.
int RunCli(int argc, char** argv, TCliOutput io);
