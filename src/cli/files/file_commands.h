#pragma once
// The file commands of krt-archive: inspect, verify, extract and pack. Each returns the process
// exit code and writes its messages to the given streams.

#include <iosfwd>
#include <optional>
#include <string>

#include "archive/datetime.h"
#include "cli/base/cli_output.h"
#include "cli/base/exit_codes.h"
#include "common/db_kind.h"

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
  TDbKind dbType = TDbKind::SqlServer;
  std::string dbVersion;          // empty: the header repeats the application version
  std::optional<TDateTime> date;  // nullopt: now
};
int PackCommand(const TPackOptions& options, TCliOutput io);

// Parses the whole command line and runs the command.
int RunCli(int argc, char** argv, TCliOutput io);
