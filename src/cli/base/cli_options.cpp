/*
 * Splits a command line into positional arguments, flags and option values against a list of
 * specs, and checks whole-number option values against a range. ParseArgs fills TParsedArgs; Value
 * and Values read it back afterwards.
 */
#include "cli/base/cli_options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

std::optional<std::string> TParsedArgs::Value(const std::string& name) const {
  const auto it = values.find(name);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> TParsedArgs::Values(const std::string& name) const {
  const auto it = repeated.find(name);
  return it == repeated.end() ? std::vector<std::string>{} : it->second;
}

TParsedArgs ParseArgs(int argc, char** argv, int first, const std::vector<TOptionSpec>& specs) {
  TParsedArgs out;
  bool optionsEnded = false;
  for (int i = first; i < argc; ++i) {
    std::string arg = argv[i];
    // A lone "-", any word not starting with '-', and everything after "--" are positional.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      out.positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      out.help = true;
      continue;
    }
    std::optional<std::string> inlineValue;
    char* valueText = nullptr;  // where the value is in argv
    // valueText points into argv itself, so the wipe below reaches the process's own copy of a
    // secret.
    if (const size_t eq = arg.find('='); eq != std::string::npos) {
      inlineValue = arg.substr(eq + 1);
      valueText = argv[i] + eq + 1;
      arg.resize(eq);
    }
    const TOptionSpec* spec = nullptr;
    // Names must match exactly; when two specs share a name, the last one wins.
    for (const auto& s : specs)
      if (arg == s.name) spec = &s;
    if (!spec) throw TUsageError("unknown option " + arg);
    // A repeatable option keeps only its latest value in values, and every value, in order, in
    // repeated.
    if ((out.values.count(arg) && !spec->repeatable) || out.flags.count(arg))
      throw TUsageError(arg + " given twice");
    if (!spec->takesValue) {
      if (inlineValue) throw TUsageError(arg + " takes no value");
      out.flags.insert(arg);
      continue;
    }
    if (!inlineValue) {
      if (i + 1 >= argc) throw TUsageError(arg + " needs a value");
      // The next word is taken whatever it looks like: "--keep --quiet" gives --keep the value
      // "--quiet".
      valueText = argv[++i];
      inlineValue = valueText;
    }
    out.values[arg] = *inlineValue;
    if (spec->repeatable) out.repeated[arg].push_back(*inlineValue);
    if (spec->secret) std::memset(valueText, 0, std::strlen(valueText));
  }
  return out;
}

long ParseCount(const std::string& option, const std::string& text, long min, long max) {
  const std::string range = std::to_string(min) + " to " + std::to_string(max);
  // Only digits are allowed, so a sign is refused even when min is negative.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
    throw TUsageError(option + " must be a whole number from " + range);
  // errno is cleared first so that an out-of-range number, which strtol clamps and flags with
  // ERANGE, is caught.
  errno = 0;
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (errno != 0 || value < min || value > max)
    throw TUsageError(option + " must be a whole number from " + range);
  return value;
}
