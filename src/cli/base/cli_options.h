#pragma once
// The command line of one krt-archive command: known options (with or without a value, as
// "--name value" or "--name=value") and the positional arguments between them.

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

struct TOptionSpec {
  const char* name;  // with the leading "--"
  bool takesValue;
  // A password: its text is wiped from argv once read, out of the process list.
  bool secret = false;
  // May be given more than once (each value kept, in order).
  bool repeatable = false;
};

// A command line that cannot be run; what() is the message for the user.
class TUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TParsedArgs {
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;
  std::map<std::string, std::vector<std::string>> repeated;  // every value of a repeatable option
  std::set<std::string> flags;
  bool help = false;

  std::optional<std::string> Value(const std::string& name) const;
  std::vector<std::string> Values(const std::string& name) const;
  bool Flag(const std::string& name) const { return flags.count(name) != 0; }
};

// argv[first..argc); "--help"/"-h" anywhere sets help. Throws TUsageError for an unknown
// option, a missing value or an option given twice. The value of a secret option is wiped from
// argv.
TParsedArgs ParseArgs(int argc, char** argv, int first, const std::vector<TOptionSpec>& specs);

// A whole number from min to max; throws TUsageError naming the option otherwise.
long ParseCount(const std::string& option, const std::string& text, long min, long max);
