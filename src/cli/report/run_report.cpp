/*
 * Turns a run's report into the one JSON line that --json, the run record and the metrics file
 * share, and converts moments to and from the text forms they take there. IsoTime and ParseIsoTime
 * both work in UTC to the second, and each reads back the other's form. LocalText gives local time
 * for people. Paths are written absolute, so a reader elsewhere later finds the same file.
 */
#include "cli/report/run_report.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "cli/base/json_text.h"
#include "cli/report/far_place.h"
#include "common/os/time_fields.h"

namespace {

// The fixed buffer holds both formats used here: 20 characters for IsoTime and 19 for LocalText.
std::string TimeText(const std::tm& fields, const char* format) {
  char buf[32];
  std::strftime(buf, sizeof buf, format, &fields);
  return buf;
}

}  // namespace

// to_time_t drops fractions of a second, so ParseIsoTime returns the moment truncated to the
// second.
std::string IsoTime(TWallClock::time_point moment) {
  return TimeText(os::UtcFields(TWallClock::to_time_t(moment)), "%Y-%m-%dT%H:%M:%SZ");
}

std::string LocalText(TWallClock::time_point moment) {
  return TimeText(os::LocalFields(TWallClock::to_time_t(moment)), "%Y-%m-%d %H:%M:%S");
}

TWallClock::time_point WallTimeOfLocalDate(double date) {
  // The day count becomes seconds, read here as if they were UTC only to split them into fields. A
  // fraction of .5 becomes 12:00:00, and llround rounds to the nearest second.
  const double local = (date - 25569.0) * 86400.0;
  const std::time_t asIfUtc = static_cast<std::time_t>(std::llround(local));
  std::tm fields = os::UtcFields(asIfUtc);
  // mktime then reads the same fields as local time; tm_isdst -1 lets it decide whether summer
  // time applies on that date.
  fields.tm_isdst = -1;
  return TWallClock::from_time_t(::mktime(&fields));
}

std::optional<TWallClock::time_point> ParseIsoTime(const std::string& text) {
  std::tm utc{};
  int consumed = 0;
  // The text must be exactly 20 characters, all six fields must be read, and %n must reach the
  // end. So "2026-12-16T20:40:02Z" passes, while a fraction or an offset makes the length differ
  // and is refused.
  if (text.size() != 20 ||
      std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ%n", &utc.tm_year, &utc.tm_mon,
                  &utc.tm_mday, &utc.tm_hour, &utc.tm_min, &utc.tm_sec, &consumed) != 6 ||
      consumed != 20)
    return std::nullopt;
  // The tm fields count years from 1900 and months from 0.
  utc.tm_year -= 1900;
  utc.tm_mon -= 1;
  const std::time_t t = os::FromUtcFields(utc);
  // -1 from the conversion is taken as a date that cannot be represented.
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return TWallClock::from_time_t(t);
}

namespace {

// Paths as a monitor reads them later, from anywhere: relative ones taken from where the run
// was started.
std::string AbsoluteText(const std::string& path) {
  // A remote's name is no path of this computer.
  if (path.rfind(kRclonePrefix, 0) == 0) return path;
  // The non-throwing overload is used; on an error the path is written as given.
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return path;
  // lexically_normal drops "." and ".." parts: "./a/../b" started in /srv gives /srv/b.
  std::string text = absolute.lexically_normal().string();
  // A folder keeps the delimiter it was given with.
  if (!path.empty() && (path.back() == '/' || path.back() == '\\') && !text.empty() &&
      text.back() != '/' && text.back() != '\\')
    text += path.back();
  return text;
}

}  // namespace

std::string RunReportJson(const TRunReport& r) {
  TJsonObject o;
  o.Add("command", r.command)
      .Add("outcome", r.outcome)
      .Add("exit_code", r.exitCode)
      .Add("started", IsoTime(r.started))
      .Add("finished", IsoTime(r.finished))
      .Add("seconds", r.seconds)
      .Add("lock_wait_seconds", r.lockWaitSeconds)
      .Add("database", r.database)
      .Add("kind", r.kind);
  // Empty paths become null, since absolute("") would otherwise name the working folder.
  if (r.archiveFolder.empty())
    o.AddNull("archive_folder");
  else
    o.Add("archive_folder", AbsoluteText(r.archiveFolder));
  if (r.archive.empty())
    o.AddNull("archive");
  else
    o.Add("archive", AbsoluteText(r.archive));
  if (r.workFolder.empty())
    o.AddNull("work_folder");
  else
    o.Add("work_folder", AbsoluteText(r.workFolder));
  o.Add("bytes", r.bytes);
  // job_code is null when the backup or restore job never ran.
  if (r.jobCode)
    o.Add("job_code", *r.jobCode);
  else
    o.AddNull("job_code");
  // Each command's own fields appear only in its lines. verified is false when it was never set.
  if (r.command == "backup") {
    o.Add("verified", r.verified.value_or(false));
    o.Add("retention_removed", r.retentionRemoved);
    std::vector<TJsonObject> copies;
    for (const TCopyReport& c : r.copies) {
      TJsonObject copy;
      copy.Add("place", c.place)
          .Add("outcome", c.outcome)
          .Add("copied", c.copied)
          .Add("missing", c.missing)
          .Add("retention_removed", c.retentionRemoved);
      if (c.newest.empty())
        copy.AddNull("newest");
      else
        copy.Add("newest", c.newest);
      copy.Add("message", c.message);
      copies.push_back(std::move(copy));
    }
    o.Add("copies", copies);
  }
  if (r.command == "restore") o.Add("into", r.into);
  if (r.command == "test-restore") o.Add("scratch_database", r.scratchDatabase);
  o.Add("warnings", r.warnings);
  o.Add("message", r.message);
  return o.Text();
}
