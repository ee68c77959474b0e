#pragma once
// Every command of krt-archive and the options it takes, in one place: the parsers take their
// options from here, and the tests hold the help texts, the manual page and the bash completion
// to it.

#include <string>
#include <vector>

#include "cli/base/cli_options.h"

struct TCommandSpec {
  const char* name;
  std::vector<TOptionSpec> options;  // besides --help, which every command takes
};

// inspect, verify, extract and pack share one command line: an option that belongs to another
// of them is refused by the command with its own words.
const std::vector<TCommandSpec>& CommandTable();
// The options of a command of the table; throws std::out_of_range for another name.
const std::vector<TOptionSpec>& OptionsOf(const std::string& command);
