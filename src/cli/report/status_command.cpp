#include "cli/report/status_command.h"

#include <cmath>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>

#include "archive/archive_folder.h"
#include "archive/restriction_notes.h"
#include "cli/base/cli_options.h"
#include "cli/base/command_table.h"
#include "cli/base/exit_codes.h"
#include "cli/base/free_space.h"
#include "cli/base/json_text.h"
#include "cli/base/paths.h"
#include "cli/report/run_record.h"
#include "cli/report/run_report.h"
#include "cli/report/status_help.h"
#include "common/os/file_operations.h"
#include "common/os/time_fields.h"
#include "common/platform.h"

namespace fs = std::filesystem;

namespace {

struct TStatusOptions {
  std::optional<std::string> archiveFolder, database, stateFolder;
  std::optional<double> maxAgeHours;
  bool json = false;
};

// One run as the record holds it.
struct TRecordedRun {
  std::string command, database, kind, archiveFolder, workFolder, archive, finished, outcome,
      message;
  int exitCode = 0;
  bool verified = false;
  std::string folderKey;   // Canonical(archiveFolder), empty when no folder is known
  std::string archiveKey;  // Canonical(archive), empty when no archive is known
};

struct TDatabaseStatus {
  std::string database, kind, folder;
  std::optional<TArchiveEntry> newest;
  size_t archives = 0;
  // Dated later than now: a clock that was wrong; never taken for the newest archive.
  std::vector<std::string> futureDated;
  std::optional<TWallClock::time_point> newestMoment;
  double ageHours = 0;
  bool verified = false;
  std::optional<TRecordedRun> lastRun;
  bool failed = false, stale = false;
  bool judged = true;  // its age counts; see CheckFolder
  std::vector<std::string> problems;
};

std::string Field(const TJsonFields& f, const char* name) {
  const auto it = f.find(name);
  return it == f.end() ? std::string() : it->second.text;
}

// The same file or folder, however the two paths were written.
std::string Canonical(const std::string& path) {
  std::error_code ec;
  const auto c = fs::weakly_canonical(path, ec);
  std::string text = ec ? path : c.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::vector<TRecordedRun> RecordedRuns(const std::vector<TJsonFields>& lines) {
  std::vector<TRecordedRun> out;
  // Runs name few folders, each many times: each is looked up on the disk once.
  std::map<std::string, std::string> keys;
  for (const auto& f : lines) {
    TRecordedRun r;
    r.command = Field(f, "command");
    r.database = Field(f, "database");
    if (r.command.empty() || r.database.empty()) continue;
    r.kind = Field(f, "kind");
    r.archiveFolder = Field(f, "archive_folder");
    r.workFolder = Field(f, "work_folder");
    r.archive = Field(f, "archive");
    r.finished = Field(f, "finished");
    r.outcome = Field(f, "outcome");
    r.message = Field(f, "message");
    const auto code = f.count("exit_code") ? f.at("exit_code").Number() : std::nullopt;
    // A code no run ends with is read as a failure of unknown kind.
    r.exitCode = code && *code >= 0 && *code <= 255 ? static_cast<int>(*code) : -1;
    r.verified = f.count("verified") && f.at("verified").IsTrue();
    if (!r.archiveFolder.empty()) {
      auto [key, added] = keys.try_emplace(r.archiveFolder);
      if (added) key->second = Canonical(r.archiveFolder);
      r.folderKey = key->second;
    }
    if (!r.archive.empty()) r.archiveKey = Canonical(r.archive);
    out.push_back(std::move(r));
  }
  return out;
}

std::string HoursText(double hours) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", hours);
  return buf;
}

std::string KindText(const std::string& kind) { return kind == "access" ? "Access" : "SQL Server"; }

TStatusOptions ParseStatusOptions(int argc, char** argv, bool& help) {
  const TParsedArgs a = ParseArgs(argc, argv, 2, OptionsOf("status"));
  help = a.help;
  if (!a.positional.empty()) throw TUsageError("status takes no file arguments");
  TStatusOptions o;
  o.archiveFolder = a.Value("--archive-folder");
  if (o.archiveFolder && o.archiveFolder->empty())
    throw TUsageError("--archive-folder needs a folder");
  o.database = a.Value("--database");
  if (o.database && o.database->empty()) throw TUsageError("--database needs a name");
  o.stateFolder = a.Value("--state-folder");
  if (o.stateFolder && !IsAbsolutePath(*o.stateFolder))
    throw TUsageError("--state-folder needs an absolute path");
  if (const auto v = a.Value("--max-age"))
    o.maxAgeHours = static_cast<double>(ParseCount("--max-age", *v, 1, 100000));
  o.json = a.Flag("--json");
  return o;
}

// The folders to look at: the one given, else those the record's backups wrote into.
std::vector<std::string> FoldersToCheck(const TStatusOptions& o,
                                        const std::vector<TRecordedRun>& runs) {
  if (o.archiveFolder) return {IncludeTrailingPathDelimiter(*o.archiveFolder)};
  std::vector<std::string> folders;
  std::set<std::string> seen;
  for (const auto& r : runs) {
    if (r.command != "backup" || r.archiveFolder.empty()) continue;
    if (o.database && r.database != *o.database) continue;
    if (seen.insert(r.folderKey).second) folders.push_back(r.archiveFolder);
  }
  return folders;
}

std::vector<TDatabaseStatus> CheckFolder(const std::string& folder, const TStatusOptions& o,
                                         const std::vector<TRecordedRun>& runs) {
  const std::string here = Canonical(folder);
  std::map<std::pair<std::string, std::string>, TDatabaseStatus> found;
  auto entry = [&](const std::string& database, const std::string& kind) -> TDatabaseStatus& {
    TDatabaseStatus& s = found[{database, kind}];
    s.database = database;
    s.kind = kind;
    s.folder = folder;
    return s;
  };
  // A few minutes of leeway for clocks of two computers that differ a little.
  const TDateTime future = Now() + 5.0 / (24 * 60);
  for (const auto& a : ArchivesInFolder(folder)) {
    if (o.database && a.database != *o.database) continue;
    TDatabaseStatus& s = entry(a.database, a.dbType == TDbKind::Access ? "access" : "sqlserver");
    ++s.archives;
    if (a.entry.date > future)
      s.futureDated.push_back(FileNameOf(a.entry.path));
    else if (!s.newest || a.entry.date > s.newest->date)
      s.newest = a.entry;
  }
  // Databases whose backups wrote here, also those without an archive (any more). Once there
  // are such backups, an archive of a database none of them made (one packed by hand, one copied
  // in) is listed but its age is not judged: it would keep the check failing for good.
  // --database judges the one named whatever made it.
  std::set<std::string> backedUpHere;
  for (const auto& r : runs) {
    if (r.command != "backup" || r.folderKey != here) continue;
    backedUpHere.insert(r.database);
    if ((!o.database || r.database == *o.database) && !found.count({r.database, r.kind}))
      entry(r.database, r.kind.empty() ? "sqlserver" : r.kind);
  }
  if (o.database && found.empty()) entry(*o.database, "sqlserver");

  const auto now = TWallClock::now();
  std::vector<TDatabaseStatus> out;
  for (auto& [key, s] : found) {
    if (s.newest) {
      s.newestMoment = WallTimeOfLocalDate(s.newest->date);
      s.ageHours = std::chrono::duration<double>(now - *s.newestMoment).count() / 3600.0;
      const std::string newestPath = Canonical(s.newest->path);
      for (const auto& r : runs)
        if (r.exitCode == 0 && !r.archiveKey.empty() && r.archiveKey == newestPath &&
            ((r.command == "backup" && r.verified) || r.command == "test-restore"))
          s.verified = true;
    } else {
      s.stale = true;
      s.problems.push_back("no archive of " + s.database + " in " + folder);
    }
    s.judged = o.database || backedUpHere.empty() || backedUpHere.count(s.database);
    if (s.newest && o.maxAgeHours && s.ageHours > *o.maxAgeHours && s.judged) {
      s.stale = true;
      s.problems.push_back("the newest archive of " + s.database + " is " + HoursText(s.ageHours) +
                           " hours old (--max-age " + HoursText(*o.maxAgeHours) + ")");
    }
    // The runs of the database that concern this folder, or whose folder was never known (a run
    // that failed before it learnt it). Each command is judged by its own newest run: a failed
    // backup stays failed until a backup succeeds, whatever else succeeded since.
    std::map<std::string, const TRecordedRun*> newestOfCommand;
    for (auto it = runs.rbegin(); it != runs.rend(); ++it)
      if (it->database == s.database && (it->kind.empty() || it->kind == s.kind) &&
          (it->folderKey.empty() || it->folderKey == here)) {
        if (!s.lastRun) s.lastRun = *it;
        newestOfCommand.emplace(it->command, &*it);
      }
    for (const auto& [command, run] : newestOfCommand)
      if (run->exitCode != 0) {
        s.failed = true;
        s.problems.push_back("the last run (" + command + ", ended " + run->finished + ") of " +
                             s.database + " failed: " + run->message);
      }
    out.push_back(std::move(s));
  }
  return out;
}

// Databases a restore switched to restricted-user access and that no run has opened again
// since (the restore was killed in between): the notes it left in the working folders the
// record names. Product users cannot work in them.
// refusals gets why a folder's notes could not be read.
std::vector<TRestrictionNote> LeftRestricted(const TStatusOptions& o,
                                             const std::vector<TRecordedRun>& runs,
                                             std::vector<std::string>& refusals) {
  std::set<std::string> folders;
  for (const auto& r : runs)
    if (!r.workFolder.empty()) folders.insert(Canonical(r.workFolder));
  std::vector<TRestrictionNote> out;
  for (const auto& folder : folders) {
    TRestrictionNotes notes = RestrictionNotes(folder);
    if (!notes.refusal.empty())
      refusals.push_back("the notes of databases left restricted were not read: " + notes.refusal);
    for (auto& note : notes.notes)
      if (!o.database || note.database == *o.database) out.push_back(std::move(note));
  }
  return out;
}

std::string StatusJson(const TStatusOptions& o, const std::optional<std::string>& stateFolder,
                       const std::vector<TDatabaseStatus>& all, int exitCode,
                       const std::vector<std::string>& problems) {
  std::vector<TJsonObject> list;
  for (const TDatabaseStatus& s : all) {
    TJsonObject d;
    d.Add("database", s.database).Add("kind", s.kind).Add("archive_folder", s.folder);
    d.Add("archives", static_cast<uint64_t>(s.archives));
    if (s.newest) {
      d.Add("newest_archive", s.newest->path)
          .Add("newest_date", IsoTime(*s.newestMoment))
          .Add("age_hours", s.ageHours)
          .Add("bytes", s.newest->size);
    } else {
      d.AddNull("newest_archive").AddNull("newest_date").AddNull("age_hours").Add("bytes", 0);
    }
    d.Add("verified", s.verified).Add("future_dated", s.futureDated);
    if (s.lastRun) {
      TJsonObject run;
      run.Add("command", s.lastRun->command)
          .Add("finished", s.lastRun->finished)
          .Add("outcome", s.lastRun->outcome)
          .Add("exit_code", s.lastRun->exitCode)
          .Add("message", s.lastRun->message);
      d.Add("last_run", run);
    } else {
      d.AddNull("last_run");
    }
    d.Add("stale", s.stale).Add("failed", s.failed).Add("judged", s.judged);
    d.Add("problems", s.problems);
    list.push_back(std::move(d));
  }
  TJsonObject out;
  out.Add("checked", IsoTime(TWallClock::now()));
  if (o.maxAgeHours)
    out.Add("max_age_hours", *o.maxAgeHours);
  else
    out.AddNull("max_age_hours");
  if (stateFolder)
    out.Add("state_folder", *stateFolder);
  else
    out.AddNull("state_folder");
  out.Add("ok", exitCode == 0).Add("exit_code", exitCode).Add("problems", problems);
  out.Add("databases", list);
  return out.Text();
}

void PrintStatus(std::ostream& out, const std::vector<TDatabaseStatus>& all) {
  for (const auto& s : all) {
    out << s.database << " (" << KindText(s.kind) << ") in " << s.folder << "\n";
    if (s.newest)
      out << "  newest archive: " << FileNameOf(s.newest->path) << ", dated "
          << LocalText(*s.newestMoment) << " (" << HoursText(s.ageHours) << " hours ago), "
          << SizeText(s.newest->size) << ", " << (s.verified ? "verified" : "not verified") << ", "
          << s.archives << (s.archives == 1 ? " archive" : " archives") << "\n";
    else
      out << "  newest archive: none\n";
    if (!s.judged)
      out << "  not judged:     no recorded backup writes it here (give --database to judge it)\n";
    for (const auto& name : s.futureDated)
      out << "  dated in the future (left out): " << name << "\n";
    if (s.lastRun) {
      const auto finished = ParseIsoTime(s.lastRun->finished);
      out << "  last run:       " << s.lastRun->command << ", ended "
          << (finished ? LocalText(*finished) : s.lastRun->finished) << ", "
          << (s.lastRun->exitCode == 0
                  ? "succeeded"
                  : s.lastRun->outcome + " (exit " + std::to_string(s.lastRun->exitCode) + ")")
          << ": " << s.lastRun->message << "\n";
    } else {
      out << "  last run:       none on record\n";
    }
  }
}

int Status(const TStatusOptions& o, TCliOutput io) {
  const auto stateFolder = StateFolder(o.stateFolder);
  std::string recordError;
  const auto runs = stateFolder ? RecordedRuns(ReadRunRecord(*stateFolder, &recordError))
                                : std::vector<TRecordedRun>{};
  // What cannot be read cannot be judged: the check says so instead of passing.
  std::vector<std::string> unreadable;
  if (!recordError.empty()) unreadable.push_back("the run record cannot be read: " + recordError);
  const auto restricted = LeftRestricted(o, runs, unreadable);
  const auto folders = FoldersToCheck(o, runs);
  if (folders.empty() && restricted.empty() && unreadable.empty()) {
    const std::string message = "no archive folder given and the run record" +
                                (stateFolder ? " in " + *stateFolder : std::string()) +
                                " names none; give --archive-folder DIR";
    if (o.json) io.out << StatusJson(o, stateFolder, {}, kExitUsage, {message}) << "\n";
    io.err << "krt-archive status: " << message << "\n";
    return kExitUsage;
  }
  std::vector<TDatabaseStatus> all;
  std::vector<std::string> problems = unreadable;
  for (const auto& folder : folders) {
    if (!file_system::LookThrough(folder).folder) {
      problems.push_back("cannot read the archive folder " + folder);
      continue;
    }
    for (auto& s : CheckFolder(folder, o, runs)) all.push_back(std::move(s));
  }
  bool failed = false, stale = !problems.empty();
  for (const auto& s : all) {
    failed = failed || s.failed;
    stale = stale || s.stale;
    problems.insert(problems.end(), s.problems.begin(), s.problems.end());
  }
  for (const auto& note : restricted)
    problems.push_back("a restore that was interrupted left " + note.database + " on " +
                       note.server +
                       " in restricted-user access: the next backup or restore opens it again, "
                       "or run " +
                       MultiUserStatement(note.database));
  const int exitCode = !restricted.empty()   ? kExitLeftRestricted
                       : !unreadable.empty() ? kExitRecordUnreadable
                       : failed              ? kExitLastRunFailed
                       : stale               ? kExitArchiveTooOld
                                             : kExitOk;
  if (o.json) {
    io.out << StatusJson(o, stateFolder, all, exitCode, problems) << "\n";
  } else {
    PrintStatus(io.out, all);
    if (problems.empty()) io.out << "status: OK\n";
    for (const auto& p : problems) io.out << "status: PROBLEM: " << p << "\n";
  }
  io.out.flush();
  return exitCode;
}

}  // namespace

int RunStatusCommand(int argc, char** argv, TCliOutput io) {
  try {
    bool help = false;
    const TStatusOptions o = ParseStatusOptions(argc, argv, help);
    if (help) {
      io.out << kStatusHelp;
      return kExitOk;
    }
    return Status(o, io);
  } catch (const TUsageError& e) {
    io.err << "krt-archive status: " << e.what() << "\n\n" << kStatusHelp;
    return kExitUsage;
  }
}
