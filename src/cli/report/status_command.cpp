/*
 * Implements status. It reads the run record, works out which archive folders to look at, and
 * judges each database found there by the age of its newest archive, by the outcome of each
 * command's newest run and by the state of its second copies. Record lines first become
 * TRecordedRun values with canonical folder and archive keys, so runs and archives match however
 * their paths were written. CheckFolder fills one TDatabaseStatus per database and calls
 * CheckPlaces for each. Status merges every problem into one list, picks one exit code by a fixed
 * order of precedence, and prints text or JSON, optionally with an HTML page whose charts ChartsOf
 * builds from the same statuses.
 */
#include "cli/report/status_command.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "archive/archive_folder.h"
#include "archive/datetime.h"
#include "archive/job_files.h"
#include "archive/restriction_notes.h"
#include "cli/base/cli_options.h"
#include "cli/base/command_table.h"
#include "cli/base/exit_codes.h"
#include "cli/base/free_space.h"
#include "cli/base/json_text.h"
#include "cli/report/far_place.h"
#include "cli/report/run_record.h"
#include "cli/report/run_report.h"
#include "cli/report/status_help.h"
#include "cli/report/status_page.h"
#include "common/os/file_operations.h"
#include "common/os/time_fields.h"
#include "common/platform.h"

namespace fs = std::filesystem;

namespace {

struct TStatusOptions {
  // Each option is nullopt when not given.
  std::optional<std::string> archiveFolder, database, stateFolder, html;
  std::optional<double> maxAgeHours;
  bool json = false;
};

// backup: what became of the copy at one place, as the record holds it.
struct TRecordedCopy {
  std::string place, outcome, message;
};

// One run as the record holds it.
struct TRecordedRun {
  std::string command, database, kind, archiveFolder, workFolder, archive, finished, outcome,
      message;
  int exitCode = 0;
  bool verified = false;
  // Falls back to the finish time when started is missing or unreadable. It is nullopt only when
  // neither reads, which keeps the run out of the charts.
  std::optional<TWallClock::time_point> started;
  uint64_t bytes = 0;
  double seconds = 0;
  std::string folderKey;   // Canonical(archiveFolder), empty when no folder is known
  std::string archiveKey;  // Canonical(archive), empty when no archive is known
  std::vector<TRecordedCopy> copies;
  std::vector<std::string> warnings;  // a connection in clear among them
};

// The second copy of a database's archives at one place.
struct TPlaceStatus {
  std::string place;
  bool readable = false;
  // The place has no archive with a date that is not in the future when newest is unset.
  std::optional<TArchiveEntry> newest;  // path is the name at the place
  std::optional<TWallClock::time_point> newestMoment;
  double ageHours = 0;
  size_t archives = 0;
  std::vector<std::string> missing;  // archives of the folder the place should hold
  std::optional<TDateTime> oldest;   // of the archives there that are not dated in the future
  std::optional<TRecordedCopy> lastCopy;
  std::string lastCopyFinished;
  // Set when the place cannot be listed, lacks archives, or is older than --max-age.
  bool behind = false;
  std::vector<std::string> problems;
};

struct TDatabaseStatus {
  std::string database, kind, folder;
  std::optional<TArchiveEntry> newest;
  std::optional<TDateTime> oldest;  // of those not dated in the future
  // Counts every archive of the database in the folder, the future-dated ones too.
  size_t archives = 0;
  // Dated later than now: a clock that was wrong; never taken for the newest archive.
  std::vector<std::string> futureDated;
  std::optional<TWallClock::time_point> newestMoment;
  double ageHours = 0;
  bool verified = false;
  std::optional<TRecordedRun> lastRun;
  bool failed = false, stale = false;
  bool judged = true;  // its age counts; see CheckFolder
  std::vector<TPlaceStatus> places;
  std::vector<std::string> problems;
};

// A missing field reads as an empty string, which the checks take as unknown.
std::string Field(const TJsonFields& f, const char* name) {
  const auto it = f.find(name);
  return it == f.end() ? std::string() : it->second.text;
}

// The same file or folder, however the two paths were written.
std::string Canonical(const std::string& path) {
  std::error_code ec;
  const auto c = fs::weakly_canonical(path, ec);
  // weakly_canonical resolves the part of the path that exists and keeps the rest, so paths that
  // do not exist yet still compare. Trailing slashes are stripped, so "/a/b/" and "/a/b" match;
  // "/" itself is kept.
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
    // Lines without a command or a database are dropped.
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
    r.started = ParseIsoTime(Field(f, "started"));
    if (!r.started) r.started = ParseIsoTime(r.finished);
    // A negative or non-numeric size stays 0; the duration below is read the same way.
    if (f.count("bytes"))
      if (const auto bytes = f.at("bytes").Number(); bytes && *bytes >= 0)
        r.bytes = static_cast<uint64_t>(*bytes);
    if (f.count("seconds"))
      if (const auto seconds = f.at("seconds").Number(); seconds && *seconds >= 0)
        r.seconds = *seconds;
    if (!r.archiveFolder.empty()) {
      // The cache is keyed on the path as written, so each spelling of a folder is resolved once.
      auto [key, added] = keys.try_emplace(r.archiveFolder);
      if (added) key->second = Canonical(r.archiveFolder);
      r.folderKey = key->second;
    }
    // Archive paths differ from run to run, so they are not cached.
    if (!r.archive.empty()) r.archiveKey = Canonical(r.archive);
    if (const auto copies = f.find("copies");
        copies != f.end() && copies->second.kind == TJsonValue::Kind::Nested) {
      // Parsing without exceptions gives a discarded value for bad text. It is not an array, so
      // the copies are just left out.
      const auto list = nlohmann::json::parse(copies->second.text, nullptr, false);
      if (list.is_array())
        for (const auto& c : list)
          if (c.is_object() && c.value("place", nlohmann::json()).is_string())
            r.copies.push_back({c["place"].get<std::string>(), c.value("outcome", std::string()),
                                c.value("message", std::string())});
    }
    if (const auto warnings = f.find("warnings");
        warnings != f.end() && warnings->second.kind == TJsonValue::Kind::Nested) {
      const auto list = nlohmann::json::parse(warnings->second.text, nullptr, false);
      if (list.is_array())
        for (const auto& w : list)
          if (w.is_string()) r.warnings.push_back(w.get<std::string>());
    }
    out.push_back(std::move(r));
  }
  return out;
}

std::string HoursText(double hours) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", hours);
  return buf;
}

// Any kind other than "access", an empty one included, is shown as SQL Server.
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
  // A relative state folder is refused.
  if (o.stateFolder && !IsAbsolutePath(*o.stateFolder))
    throw TUsageError("--state-folder needs an absolute path");
  if (const auto v = a.Value("--max-age"))
    o.maxAgeHours = static_cast<double>(ParseCount("--max-age", *v, 1, 100000));
  o.json = a.Flag("--json");
  o.html = a.Value("--html");
  if (o.html && o.html->empty()) throw TUsageError("--html needs a file name");
  return o;
}

// The folders to look at: the one given, else those the record's backups wrote into.
std::vector<std::string> FoldersToCheck(const TStatusOptions& o,
                                        const std::vector<TRecordedRun>& runs) {
  // The given folder gets a trailing delimiter, and this string becomes each status's folder.
  if (o.archiveFolder) return {IncludeTrailingPathDelimiter(*o.archiveFolder)};
  std::vector<std::string> folders;
  std::set<std::string> seen;
  for (const auto& r : runs) {
    if (r.command != "backup" || r.archiveFolder.empty()) continue;
    if (o.database && r.database != *o.database) continue;
    // Duplicates are found by canonical key, and the spelling of the oldest run that names the
    // folder is kept.
    if (seen.insert(r.folderKey).second) folders.push_back(r.archiveFolder);
  }
  return folders;
}

// The places the recorded backups of the database into this folder copied to, each with the
// newest such run that names it.
std::vector<std::pair<TRecordedCopy, std::string>> PlacesOf(const TDatabaseStatus& s,
                                                            const std::vector<TRecordedRun>& runs,
                                                            const std::string& here) {
  std::vector<std::pair<TRecordedCopy, std::string>> out;
  std::set<std::string> seen;
  // Walking newest first, each place keeps the copy entry and finish time of the newest run that
  // names it.
  for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
    if (it->command != "backup" || it->database != s.database || it->folderKey != here) continue;
    for (const auto& c : it->copies)
      if (seen.insert(c.place).second) out.push_back({c, it->finished});
  }
  return out;
}

// Each place's newest archive of the database and what it lacks: every archive of the folder
// newer than the oldest one there (the folder's retention has already run; an older one is
// beyond the place's own retention or never was there).
void CheckPlaces(TDatabaseStatus& s, const std::vector<TFolderArchive>& inFolder,
                 const TStatusOptions& o, const std::vector<TRecordedRun>& runs,
                 const std::string& here) {
  // Maps each folder archive's name to whether it is this database's, so a name the folder already
  // holds needs no header read at the place.
  std::map<std::string, bool> ours;  // folder's names: of this database?
  std::vector<TArchiveEntry> folderArchives;
  const TDateTime now = Now();
  for (const auto& a : inFolder) {
    const bool of = a.database == s.database &&
                    (a.dbType == TDbKind::Access ? "access" : "sqlserver") == s.kind;
    ours[FileNameOf(a.entry.path)] = of;
    // Only archives whose name carries a date and whose date is not in the future are ones the
    // places should hold.
    if (of && DateOfArchiveName(FileNameOf(a.entry.path)) && a.entry.date <= now)
      folderArchives.push_back(a.entry);
  }
  const auto kind = s.kind == "access" ? TDbKind::Access : TDbKind::SqlServer;
  for (const auto& [copy, finished] : PlacesOf(s, runs, here)) {
    TPlaceStatus p;
    p.place = copy.place;
    p.lastCopy = copy;
    p.lastCopyFinished = finished;
    const auto place = TFarPlace::For(copy.place);
    std::string error;
    const auto listing = place->List(error);
    // An unreadable place is behind, with no newest archive and nothing listed as missing.
    if (!listing) {
      p.behind = true;
      p.problems.push_back("the copies of " + s.database + " at " + copy.place +
                           " cannot be looked at: " + error);
      s.places.push_back(std::move(p));
      continue;
    }
    p.readable = true;
    std::set<std::string> there;
    std::optional<TDateTime>& oldest = p.oldest;
    for (const auto& f : *listing) {
      const auto date = DateOfArchiveName(f.name);
      if (!date) continue;
      const auto known = ours.find(f.name);
      bool of = false;
      // The folder's verdict is taken for a known name; otherwise the header at the place decides,
      // and a header that cannot be read counts as not this database's.
      if (known != ours.end()) {
        of = known->second;
      } else if (const auto header = ReadFarHeader(*place, f.name)) {
        of = header->database == s.database && header->dbType == kind;
      }
      if (!of) continue;
      // Future-dated archives are counted, but they never become the oldest or the newest.
      ++p.archives;
      there.insert(f.name);
      if (*date > now + 5.0 / (24 * 60)) continue;
      if (!oldest || *date < *oldest) oldest = *date;
      if (!p.newest || *date > p.newest->date) p.newest = TArchiveEntry{f.name, *date, f.size};
    }
    // A folder archive is missing when the place lacks it and it is newer than the place's oldest;
    // a place with no archive lacks them all. E.g. place oldest day 10, place holds 10, 11 and 13,
    // folder holds 9 to 14: missing are 12 and 14, and 9 is beyond the place's retention.
    for (const auto& a : folderArchives)
      if (!there.count(FileNameOf(a.path)) && (!oldest || a.date > *oldest))
        p.missing.push_back(FileNameOf(a.path));
    // Sorted by name, so the list reads the same on every run.
    std::sort(p.missing.begin(), p.missing.end());
    if (p.newest) {
      p.newestMoment = WallTimeOfLocalDate(p.newest->date);
      p.ageHours =
          std::chrono::duration<double>(TWallClock::now() - *p.newestMoment).count() / 3600.0;
    }
    if (!p.missing.empty()) {
      p.behind = true;
      std::string list;
      for (const auto& m : p.missing) list += " " + m;
      p.problems.push_back(copy.place + " lacks " + std::to_string(p.missing.size()) +
                           " archive(s) of " + s.database + " that " + s.folder + " holds:" + list);
    }
    // Age is judged only with --max-age, for a judged database, and when the folder holds any
    // archive; a place without any archive is then behind.
    if (o.maxAgeHours && s.judged && !folderArchives.empty() &&
        (!p.newest || p.ageHours > *o.maxAgeHours)) {
      p.behind = true;
      p.problems.push_back(p.newest ? "the newest archive of " + s.database + " at " + copy.place +
                                          " is " + HoursText(p.ageHours) +
                                          " hours old (--max-age " + HoursText(*o.maxAgeHours) + ")"
                                    : "no archive of " + s.database + " at " + copy.place);
    }
    s.places.push_back(std::move(p));
  }
}

std::vector<TDatabaseStatus> CheckFolder(const std::string& folder, const TStatusOptions& o,
                                         const std::vector<TRecordedRun>& runs) {
  // The canonical form is what runs' folderKey is compared with.
  const std::string here = Canonical(folder);
  std::map<std::pair<std::string, std::string>, TDatabaseStatus> found;
  // Keyed by database and kind, so a name used by both kinds stays two entries; the map's order is
  // the output's order.
  auto entry = [&](const std::string& database, const std::string& kind) -> TDatabaseStatus& {
    TDatabaseStatus& s = found[{database, kind}];
    s.database = database;
    s.kind = kind;
    s.folder = folder;
    return s;
  };
  // A few minutes of leeway for clocks of two computers that differ a little.
  const TDateTime future = Now() + 5.0 / (24 * 60);
  const auto inFolder = ArchivesInFolder(folder);
  for (const auto& a : inFolder) {
    if (o.database && a.database != *o.database) continue;
    TDatabaseStatus& s = entry(a.database, a.dbType == TDbKind::Access ? "access" : "sqlserver");
    ++s.archives;
    // Future-dated archives are listed, but they are never taken for the newest or the oldest.
    if (a.entry.date > future)
      s.futureDated.push_back(FileNameOf(a.entry.path));
    else if (!s.newest || a.entry.date > s.newest->date)
      s.newest = a.entry;
    if (a.entry.date <= future && (!s.oldest || a.entry.date < *s.oldest)) s.oldest = a.entry.date;
  }
  // Databases whose backups wrote here, also those without an archive (any more). Once there
  // are such backups, an archive of a database none of them made (one packed by hand, one copied
  // in) is listed but its age is not judged: it would keep the check failing for good.
  // --database judges the one named whatever made it.
  std::set<std::string> backedUpHere;
  for (const auto& r : runs) {
    if (r.command != "backup" || r.folderKey != here) continue;
    backedUpHere.insert(r.database);
    // A database backed up here with no archive left still gets an entry, which the loop below
    // reports as having no archive. An empty recorded kind is taken as sqlserver.
    if ((!o.database || r.database == *o.database) && !found.count({r.database, r.kind}))
      entry(r.database, r.kind.empty() ? "sqlserver" : r.kind);
  }
  // A named database with nothing found is still reported, as having no archive.
  if (o.database && found.empty()) entry(*o.database, "sqlserver");

  const auto now = TWallClock::now();
  std::vector<TDatabaseStatus> out;
  for (auto& [key, s] : found) {
    if (s.newest) {
      s.newestMoment = WallTimeOfLocalDate(s.newest->date);
      s.ageHours = std::chrono::duration<double>(now - *s.newestMoment).count() / 3600.0;
      const std::string newestPath = Canonical(s.newest->path);
      // Verified only when a successful backup that verified, or a successful test-restore,
      // recorded exactly this archive path.
      for (const auto& r : runs)
        if (r.exitCode == 0 && !r.archiveKey.empty() && r.archiveKey == newestPath &&
            ((r.command == "backup" && r.verified) || r.command == "test-restore"))
          s.verified = true;
    } else {
      s.stale = true;
      s.problems.push_back("no archive of " + s.database + " in " + folder);
    }
    // Judged when --database is given, when no backup is on record here, or when a recorded backup
    // wrote this database here.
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
    // Walking newest first, a run with an empty kind matches either kind.
    for (auto it = runs.rbegin(); it != runs.rend(); ++it)
      if (it->database == s.database && (it->kind.empty() || it->kind == s.kind) &&
          (it->folderKey.empty() || it->folderKey == here)) {
        if (!s.lastRun) s.lastRun = *it;
        // emplace keeps the first entry for each command, which is its newest run. So a failed
        // backup followed by a successful test-restore still counts as failed.
        newestOfCommand.emplace(it->command, &*it);
      }
    for (const auto& [command, run] : newestOfCommand)
      if (run->exitCode != 0) {
        s.failed = true;
        s.problems.push_back("the last run (" + command + ", ended " + run->finished + ") of " +
                             s.database + " failed: " + run->message);
      }
    // Runs after judged is set, because CheckPlaces reads it.
    CheckPlaces(s, inFolder, o, runs, here);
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
  // A set of canonical working folders, so each one is read once.
  std::set<std::string> folders;
  for (const auto& r : runs)
    if (!r.workFolder.empty()) folders.insert(Canonical(r.workFolder));
  std::vector<TRestrictionNote> out;
  for (const auto& folder : folders) {
    TRestrictionNotes notes = RestrictionNotes(folder);
    // refusals is the caller's unreadable list, so a folder whose notes cannot be read gives the
    // exit code for an unreadable record.
    if (!notes.refusal.empty())
      refusals.push_back("the notes of databases left restricted were not read: " + notes.refusal);
    for (auto& note : notes.notes)
      if (!o.database || note.database == *o.database) out.push_back(std::move(note));
  }
  return out;
}

// The restores' dumps in the working folders the record names: kept on purpose or left by a
// restore that was killed, each a database in the clear. Named, not judged: keeping them
// (BakSave=1) is a choice.
std::vector<std::string> RestoreDumpsOnRecord(const std::vector<TRecordedRun>& runs) {
  // The working folders are collected as in LeftRestricted, so each is listed once.
  std::set<std::string> folders;
  for (const auto& r : runs)
    if (!r.workFolder.empty()) folders.insert(Canonical(r.workFolder));
  std::vector<std::string> dumps;
  for (const auto& folder : folders)
    for (auto& dump : RestoreDumpsIn(folder)) dumps.push_back(std::move(dump));
  return dumps;
}

std::string StatusJson(const TStatusOptions& o, const std::optional<std::string>& stateFolder,
                       const std::vector<TDatabaseStatus>& all, int exitCode,
                       const std::vector<std::string>& problems,
                       const std::vector<std::string>& restoreDumps) {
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
      // bytes is 0, not null, when there is no archive.
      d.AddNull("newest_archive").AddNull("newest_date").AddNull("age_hours").Add("bytes", 0);
    }
    d.Add("verified", s.verified).Add("future_dated", s.futureDated);
    if (s.lastRun) {
      TJsonObject run;
      run.Add("command", s.lastRun->command)
          .Add("finished", s.lastRun->finished)
          .Add("outcome", s.lastRun->outcome)
          .Add("exit_code", s.lastRun->exitCode)
          .Add("message", s.lastRun->message)
          .Add("warnings", s.lastRun->warnings);
      d.Add("last_run", run);
    } else {
      d.AddNull("last_run");
    }
    std::vector<TJsonObject> places;
    for (const TPlaceStatus& p : s.places) {
      TJsonObject j;
      j.Add("place", p.place).Add("readable", p.readable);
      if (p.newest)
        j.Add("newest_archive", p.newest->path)
            .Add("newest_date", IsoTime(*p.newestMoment))
            .Add("age_hours", p.ageHours);
      else
        j.AddNull("newest_archive").AddNull("newest_date").AddNull("age_hours");
      j.Add("archives", static_cast<uint64_t>(p.archives)).Add("missing", p.missing);
      if (p.lastCopy) {
        TJsonObject last;
        last.Add("finished", p.lastCopyFinished)
            .Add("outcome", p.lastCopy->outcome)
            .Add("message", p.lastCopy->message);
        j.Add("last_copy", last);
      } else {
        j.AddNull("last_copy");
      }
      j.Add("behind", p.behind).Add("problems", p.problems);
      places.push_back(std::move(j));
    }
    d.Add("copies", places);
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
  // ok is true only for exit code 0.
  out.Add("ok", exitCode == 0).Add("exit_code", exitCode).Add("problems", problems);
  out.Add("restore_dumps", restoreDumps);
  out.Add("databases", list);
  return out.Text();
}

// Used both for stdout and for the text of each database on the HTML page.
void PrintDatabase(std::ostream& out, const TDatabaseStatus& s) {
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
    // The finish time is shown as local time when it reads as IsoTime, otherwise as recorded.
    const auto finished = ParseIsoTime(s.lastRun->finished);
    out << "  last run:       " << s.lastRun->command << ", ended "
        << (finished ? LocalText(*finished) : s.lastRun->finished) << ", "
        << (s.lastRun->exitCode == 0
                ? "succeeded"
                : s.lastRun->outcome + " (exit " + std::to_string(s.lastRun->exitCode) + ")")
        << ": " << s.lastRun->message << "\n";
    for (const auto& warning : s.lastRun->warnings) out << "  its warning:    " << warning << "\n";
  } else {
    out << "  last run:       none on record\n";
  }
  for (const auto& p : s.places) {
    out << "  copy at " << p.place << ": ";
    if (!p.readable)
      out << "cannot be looked at";
    else if (p.newest)
      out << "newest " << p.newest->path << ", dated " << LocalText(*p.newestMoment) << " ("
          << HoursText(p.ageHours) << " hours ago), " << p.archives
          << (p.archives == 1 ? " archive" : " archives") << ", "
          << (p.missing.empty() ? "none missing" : std::to_string(p.missing.size()) + " missing");
    else
      out << "no archive";
    if (p.lastCopy)
      out << "; last copy "
          << (p.lastCopy->outcome == "success" ? "succeeded" : p.lastCopy->outcome)
          << (p.lastCopy->message.empty() ? "" : ": " + p.lastCopy->message);
    out << "\n";
  }
}

// The page's charts: this many nights up to today.
constexpr int kChartNights = 28;

int LocalDay(TWallClock::time_point moment) {
  const std::tm f = os::LocalFields(TWallClock::to_time_t(moment));
  // Local calendar date as a whole day number, the count the chart's nights use.
  return static_cast<int>(EncodeDate(f.tm_year + 1900, f.tm_mon + 1, f.tm_mday));
}

// The nights up to today, the retention window (what oldest, the oldest archive kept, and the
// days after it span) shaded; from the first night on record, a night without a run is missed
// (today only once it has had its run).
TNightChart EmptyChart(int today, std::optional<TDateTime> oldest, std::optional<int> firstDay) {
  TNightChart chart;
  // 28 nights ending today: from today-27 up to today.
  for (int day = today - kChartNights + 1; day <= today; ++day) {
    TChartNight n;
    n.day = day;
    // Kept from the day of the oldest archive kept on; floor drops its time of day.
    n.kept = oldest && day >= static_cast<int>(std::floor(*oldest));
    // Nights after the first one on record and before today start as missed. The first night,
    // today, and any night before the first stay quiet until a run marks them.
    if (firstDay && day > *firstDay && day < today) n.outcome = TChartNight::Outcome::Missed;
    chart.nights.push_back(n);
  }
  return chart;
}

// Puts one run's outcome on its night: a night with a run that succeeded shows that run; one
// where every run failed shows the last failure.
void Mark(TNightChart& chart, int today, int day, bool succeeded, const TRecordedRun& run,
          const std::string& failure) {
  // E.g. the night of today-27 has index 0; runs outside the window are ignored.
  const int index = day - (today - kChartNights + 1);
  if (index < 0 || index >= kChartNights) return;
  TChartNight& n = chart.nights[static_cast<size_t>(index)];
  // A failure never overwrites a success. Runs arrive oldest first, so a later success or a later
  // failure replaces an earlier failure, and the last failure is what shows.
  if (n.outcome == TChartNight::Outcome::Succeeded && !succeeded) return;
  n.outcome = succeeded ? TChartNight::Outcome::Succeeded : TChartNight::Outcome::Failed;
  n.bytes = run.bytes;
  n.seconds = run.seconds;
  n.note = succeeded ? std::string() : failure;
}

// The recorded backups of the database into its folder.
std::vector<const TRecordedRun*> BackupsOf(const TDatabaseStatus& s,
                                           const std::vector<TRecordedRun>& runs) {
  const std::string here = Canonical(s.folder);
  std::vector<const TRecordedRun*> out;
  for (const auto& r : runs)
    if (r.command == "backup" && r.database == s.database && r.started &&
        (r.kind.empty() || r.kind == s.kind) && r.folderKey == here)
      out.push_back(&r);
  return out;
}

std::vector<TPageCopy> ChartsOf(const TDatabaseStatus& s, const std::vector<TRecordedRun>& runs) {
  const int today = LocalDay(TWallClock::now());
  const auto backups = BackupsOf(s, runs);
  std::vector<TPageCopy> out;
  {
    std::optional<int> first;
    // The first backup on record, the oldest, sets the night from which an empty night counts as
    // missed.
    if (!backups.empty()) first = LocalDay(*backups.front()->started);
    TPageCopy near{"in the archive folder", EmptyChart(today, s.oldest, first)};
    for (const TRecordedRun* r : backups)
      // A night whose copy failed made its archive here all the same.
      Mark(near.chart, today, LocalDay(*r->started),
           r->exitCode == kExitOk || r->exitCode == kExitCopyFailed, *r, r->message);
    out.push_back(std::move(near));
  }
  for (const TPlaceStatus& p : s.places) {
    std::optional<int> first;
    for (const TRecordedRun* r : backups)
      for (const auto& c : r->copies)
        if (c.place == p.place && !first) first = LocalDay(*r->started);
    TPageCopy far{"copy at " + p.place, EmptyChart(today, p.oldest, first)};
    for (const TRecordedRun* r : backups) {
      bool named = false;
      for (const auto& c : r->copies)
        if (c.place == p.place) {
          named = true;
          Mark(far.chart, today, LocalDay(*r->started), c.outcome == "success", *r, c.message);
        }
      // A backup that failed before its copies brought the place nothing either.
      if (!named && first && LocalDay(*r->started) >= *first && r->exitCode != kExitOk &&
          r->exitCode != kExitCopyFailed)
        Mark(far.chart, today, LocalDay(*r->started), false, *r, r->message);
    }
    out.push_back(std::move(far));
  }
  return out;
}

TStatusPage PageOf(const std::vector<std::string>& folders, const std::vector<TDatabaseStatus>& all,
                   const std::vector<TRecordedRun>& runs, int exitCode,
                   const std::vector<std::string>& problems) {
  TStatusPage page;
  page.checked = LocalText(TWallClock::now());
  page.exitCode = exitCode;
  page.problems = problems;
  for (const auto& folder : folders) {
    TPageFolder f;
    f.folder = folder;
    for (const auto& s : all) {
      if (s.folder != folder) continue;
      std::ostringstream lines;
      PrintDatabase(lines, s);
      bool problem = !s.problems.empty();
      // A database counts as having a problem when it or any of its places has one.
      for (const auto& p : s.places) problem = problem || !p.problems.empty();
      f.databases.push_back(
          {s.database + " (" + KindText(s.kind) + ")", lines.str(), problem, ChartsOf(s, runs)});
    }
    page.folders.push_back(std::move(f));
  }
  return page;
}

int Status(const TStatusOptions& o, TCliOutput io) {
  const auto stateFolder = StateFolder(o.stateFolder);
  std::string recordError;
  // Without a state folder there are no recorded runs, so only --archive-folder gives something to
  // check.
  const auto runs = stateFolder ? RecordedRuns(ReadRunRecord(*stateFolder, &recordError))
                                : std::vector<TRecordedRun>{};
  // What cannot be read cannot be judged: the check says so instead of passing.
  std::vector<std::string> unreadable;
  if (!recordError.empty()) unreadable.push_back("the run record cannot be read: " + recordError);
  const auto restricted = LeftRestricted(o, runs, unreadable);
  const auto folders = FoldersToCheck(o, runs);
  // With nothing to check and nothing unreadable, this is a usage error; with --json a JSON object
  // still goes to stdout.
  if (folders.empty() && restricted.empty() && unreadable.empty()) {
    const std::string message = "no archive folder given and the run record" +
                                (stateFolder ? " in " + *stateFolder : std::string()) +
                                " names none; give --archive-folder DIR";
    if (o.json) io.out << StatusJson(o, stateFolder, {}, kExitUsage, {message}, {}) << "\n";
    io.err << "krt-archive status: " << message << "\n";
    return kExitUsage;
  }
  std::vector<TDatabaseStatus> all;
  std::vector<std::string> problems = unreadable;
  for (const auto& folder : folders) {
    if (!file_system::LookThrough(folder).folder) {
      // A folder that cannot be read is a problem, which makes the result stale below.
      problems.push_back("cannot read the archive folder " + folder);
      continue;
    }
    for (auto& s : CheckFolder(folder, o, runs)) all.push_back(std::move(s));
  }
  // stale starts true when problems were already found, such as an unreadable record or folder.
  bool failed = false, stale = !problems.empty(), behind = false;
  for (const auto& s : all) {
    failed = failed || s.failed;
    stale = stale || s.stale;
    problems.insert(problems.end(), s.problems.begin(), s.problems.end());
    for (const auto& p : s.places) {
      behind = behind || p.behind;
      problems.insert(problems.end(), p.problems.begin(), p.problems.end());
    }
  }
  for (const auto& note : restricted)
    problems.push_back("a restore that was interrupted left " + note.database + " on " +
                       note.server +
                       " in restricted-user access: the next backup or restore opens it again, "
                       "or run " +
                       MultiUserStatement(note.database));
  // The first case that applies decides: e.g. a failed last run and a place that is behind give
  // kExitLastRunFailed.
  const int exitCode = !restricted.empty()   ? kExitLeftRestricted
                       : !unreadable.empty() ? kExitRecordUnreadable
                       : failed              ? kExitLastRunFailed
                       : stale               ? kExitArchiveTooOld
                       : behind              ? kExitCopyBehind
                                             : kExitOk;
  const auto dumps = RestoreDumpsOnRecord(runs);
  if (o.json) {
    io.out << StatusJson(o, stateFolder, all, exitCode, problems, dumps) << "\n";
  } else {
    for (const auto& s : all) PrintDatabase(io.out, s);
    for (const auto& dump : dumps)
      io.out << "status: NOTE: a restore's dump is in the working folder: " << dump
             << " (a database in the clear, kept on purpose or left by a restore that was "
                "killed); delete it once it is not needed\n";
    // OK depends only on the problem list; dumps are only notes.
    if (problems.empty()) io.out << "status: OK\n";
    for (const auto& p : problems) io.out << "status: PROBLEM: " << p << "\n";
  }
  // Flushed before the page is written, so the report arrives even if the page fails.
  io.out.flush();
  if (o.html) {
    if (const auto error =
            WriteStatusPage(*o.html, PageOf(folders, all, runs, exitCode, problems))) {
      io.err << "krt-archive status: " << *error << "\n";
      // A page that cannot be written turns any exit code into kExitFailure.
      return kExitFailure;
    }
  }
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
