/*
 * Builds the run report as gauges in the Prometheus text format and writes them to a file. Each
 * metric gets HELP and TYPE lines and a sample labelled with the command and database. When the
 * run copied to far places, three more metrics follow with one sample per place, labelled also by
 * dest. WriteMetricsFile writes the text through an output file, so a scraper sees either the
 * previous file or the complete new one.
 */
#include "cli/report/metrics_file.h"

#include <cstdio>
#include <cstring>

#include "cli/base/output_file.h"
#include "cli/report/far_place.h"
#include "common/os/file_operations.h"

namespace {

// Escapes backslash, double quote and newline as the text format asks inside label values. For
// example, a"b becomes a\"b.
std::string LabelValue(const std::string& value) {
  std::string out;
  for (const char c : value) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '"')
      out += "\\\"";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

std::string Number(double value) {
  char buf[32];
  // Three decimals: 12.3456 seconds is written as "12.346".
  std::snprintf(buf, sizeof buf, "%.3f", value);
  return buf;
}

// Whole seconds, as the run record keeps them.
std::string Timestamp(TWallClock::time_point moment) {
  return std::to_string(
      std::chrono::duration_cast<std::chrono::seconds>(moment.time_since_epoch()).count());
}

}  // namespace

std::string MetricsText(const TRunReport& r,
                        const std::optional<TWallClock::time_point>& lastSuccess) {
  const std::string labels =
      "{command=\"" + LabelValue(r.command) + "\",database=\"" + LabelValue(r.database) + "\"}";
  std::string out;
  auto metric = [&](const char* name, const char* help, const std::string& value) {
    out += std::string("# HELP ") + name + " " + help + "\n";
    out += std::string("# TYPE ") + name + " gauge\n";
    out += name + labels + " " + value + "\n";
  };
  metric("krt_archive_last_run_timestamp_seconds", "When the last run ended (Unix time).",
         Timestamp(r.finished));
  metric("krt_archive_last_success_timestamp_seconds",
         "When the last run that succeeded ended (Unix time); 0 when none is on record.",
         lastSuccess ? Timestamp(*lastSuccess) : "0");
  metric("krt_archive_last_run_duration_seconds",
         "How long the last run's job took, without the wait for the folder lock.",
         Number(r.seconds));
  metric("krt_archive_last_run_bytes", "Size of the archive the last run wrote or read.",
         std::to_string(r.bytes));
  metric("krt_archive_last_run_exit_code", "Exit code of the last run (0 is success).",
         std::to_string(r.exitCode));
  metric("krt_archive_last_run_success", "1 when the last run succeeded, else 0.",
         r.exitCode == 0 ? "1" : "0");
  // Without copies, none of the per-place metrics appear, not even their HELP lines.
  if (r.copies.empty()) return out;
  // The second copy, one series per place.
  auto perPlace = [&](const char* name, const char* help, auto value) {
    out += std::string("# HELP ") + name + " " + help + "\n";
    out += std::string("# TYPE ") + name + " gauge\n";
    for (const TCopyReport& c : r.copies)
      out += name + labels.substr(0, labels.size() - 1) + ",dest=\"" + LabelValue(c.place) +
             "\"} " + value(c) + "\n";
  };
  perPlace("krt_archive_copy_success", "1 when the last run's copy to the place succeeded, else 0.",
           [](const TCopyReport& c) { return std::string(c.outcome == "success" ? "1" : "0"); });
  perPlace("krt_archive_copy_missing_archives",
           "Archives of the archive folder within retention that the place lacks.",
           [](const TCopyReport& c) { return std::to_string(c.missing.size()); });
  perPlace("krt_archive_copy_newest_timestamp_seconds",
           "Date of the newest archive at the place (Unix time); 0 when none is known.",
           [](const TCopyReport& c) {
             // The newest archive's date comes from its name. An empty or other name gives 0.
             const auto date = DateOfArchiveName(c.newest);
             return date ? Timestamp(WallTimeOfLocalDate(*date)) : std::string("0");
           });
  return out;
}

std::optional<std::string> WriteMetricsFile(
    const std::string& path, const TRunReport& report,
    const std::optional<TWallClock::time_point>& lastSuccess) {
  TOutputFile file(path);
  if (!file.Ok()) return "cannot write " + path + ": " + file.LastError();
  const std::string text = MetricsText(report, lastSuccess);
  if (!file.Stream().Write(text.data(), text.size()))
    return "cannot write " + path + ": " + file.Stream().LastError();
  // The metrics hold no secret, and the temporary is opened readable by all before the rename, so
  // a scraper running as another user can read the final file.
  if (!file_system::SetAccessOf(file.TempPath(), file_system::TNewFileAccess::ReadableByAll))
    return "cannot write " + path + ": " + file_system::LastErrorText();
  // nullopt means success; every failure returns one message that names the final path.
  if (!file.Commit()) return "cannot write " + path + ": " + file.LastError();
  return std::nullopt;
}
