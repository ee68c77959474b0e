/*
 * Holds one static table of command names and their option specs, from which the parsers of every
 * command take their options. The four file commands share one list. The server commands append a
 * common set of run options to their own, while status lists its options alone. OptionsOf finds a
 * command by a linear scan of the table.
 */
#include "cli/base/command_table.h"

#include <stdexcept>

namespace {

// The fields are, in order: name, takes a value, secret, repeatable. Only --password here is
// secret, so its value is wiped from argv.
const std::vector<TOptionSpec> kFileOptions = {{"--password", true, true}, {"--quiet", false},
                                               {"--database", true},       {"--kind", true},
                                               {"--db-version", true},     {"--date", true}};

// The options every server command takes.
std::vector<TOptionSpec> WithRunOptions(std::vector<TOptionSpec> own) {
  // These are appended after the command's own options; since ParseArgs uses the last spec of a
  // name, a name given in both would take these settings.
  own.insert(own.end(), {{"--server", true},
                         {"--login", true},
                         {"--password-file", true},
                         {"--encrypt", true},
                         {"--trust-server-certificate", false},
                         {"--server-certificate", true},
                         {"--host-name-in-certificate", true},
                         {"--work-folder", true},
                         {"--quiet", false},
                         {"--lock-wait", true},
                         {"--no-space-check", false},
                         {"--json", false},
                         {"--progress-json", false},
                         {"--metrics-file", true},
                         {"--state-folder", true}});
  return own;
}

}  // namespace

const std::vector<TCommandSpec>& CommandTable() {
  // The table is built once on the first call, so the returned reference stays valid for the whole
  // run; --copy-to is the only repeatable option in it.
  static const std::vector<TCommandSpec> table = {
      {"inspect", kFileOptions},
      {"verify", kFileOptions},
      {"extract", kFileOptions},
      {"pack", kFileOptions},
      {"backup", WithRunOptions({{"--access", true},
                                 {"--database", true},
                                 {"--archive-folder", true},
                                 {"--verify", false},
                                 {"--checksum", false},
                                 {"--keep", true},
                                 {"--keep-days", true},
                                 {"--copy-to", true, false, true},
                                 {"--copy-keep", true},
                                 {"--copy-keep-days", true},
                                 {"--copy-time-limit", true}})},
      {"restore",
       WithRunOptions(
           {{"--access", true}, {"--as", true}, {"--replace", false}, {"--from", true}})},
      {"test-restore", WithRunOptions({{"--from", true}})},
      {"status",
       {{"--archive-folder", true},
        {"--database", true},
        {"--max-age", true},
        {"--state-folder", true},
        {"--json", false},
        {"--html", true}}},
  };
  return table;
}

const std::vector<TOptionSpec>& OptionsOf(const std::string& command) {
  for (const TCommandSpec& spec : CommandTable())
    if (command == spec.name) return spec.options;
  // An unknown name throws rather than returning an empty list.
  throw std::out_of_range("no command " + command);
}
