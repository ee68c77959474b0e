#include "cli/server/far_copies.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "archive/archive_folder.h"
#include "cli/base/figures.h"
#include "cli/report/far_place.h"
#include "common/platform.h"

namespace {

// An archive of the folder as its copy is named at a place.
std::string NameOf(const TArchiveEntry& a) { return FileNameOf(a.path); }

std::string Joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : " ") + n;
  return out;
}

bool NewestFirst(const TArchiveEntry& a, const TArchiveEntry& b) {
  if (a.date != b.date) return a.date > b.date;
  return a.path > b.path;
}

// The archives of the database in the folder that retention manages (the backup's own names,
// not dated in the future) and the policy keeps: what every place should hold. The new archive
// first, the others newest first.
std::vector<TArchiveEntry> Wanted(const std::vector<TArchiveEntry>& folderArchives,
                                  const TCopyWork& work, const TRetentionPolicy& policy,
                                  TDateTime now) {
  const TRetentionChoice choice = ChooseRetention(folderArchives, work.newArchive, policy, now);
  std::set<std::string> dropped, future;
  for (const auto& a : choice.remove) dropped.insert(a.path);
  for (const auto& a : choice.futureDated) future.insert(a.path);
  std::vector<TArchiveEntry> out;
  for (const auto& a : folderArchives)
    if (!dropped.count(a.path) && !future.count(a.path) &&
        (a.path == work.newArchive || IsBackupArchiveName(NameOf(a))))
      out.push_back(a);
  std::sort(out.begin(), out.end(), [&](const TArchiveEntry& a, const TArchiveEntry& b) {
    const bool aNew = a.path == work.newArchive, bNew = b.path == work.newArchive;
    if (aNew != bNew) return aNew;
    return NewestFirst(a, b);
  });
  return out;
}

// One place during the run.
struct TPlaceRun {
  std::unique_ptr<TFarPlace> place;
  TCopyReport report;
  std::optional<std::vector<TFarFile>> listing;  // what it held before the copies
  std::map<std::string, uint64_t> holds;         // names there now, with their sizes
  std::vector<std::string> leftoversRemoved;     // unfinished copies of earlier runs
};

// Copies one archive there and reads it back; removes a copy that does not match.
bool CopyOne(TPlaceRun& p, const TArchiveEntry& archive, std::string& error) {
  const std::string name = NameOf(archive);
  const auto original = CheckLocalFile(archive.path, error);
  if (!original) return false;
  if (!p.place->Put(archive.path, name, error)) return false;
  const auto copy = CheckFarFile(*p.place, name, error);
  if (copy && copy->size == original->size && copy->sha256 == original->sha256) return true;
  if (copy)
    error = "the copy of " + name + " at " + p.place->Text() + " does not match the archive (" +
            std::to_string(copy->size) + " bytes, SHA-256 " + copy->sha256 + "; the archive has " +
            std::to_string(original->size) + " bytes, SHA-256 " + original->sha256 + ")";
  else
    error = "the copy of " + name + " does not read back: " + error;
  // Under its final name a bad copy would pass for a good one.
  std::string removeError;
  if (p.place->Remove(name, removeError))
    error += "; the copy was removed";
  else
    error += "; the copy could not be removed (" + removeError + "): do not restore it";
  return false;
}

// The archives of the database among the backup-named files of a place. The folder's headers
// tell for the names it holds too; the others are read at the place.
std::vector<TArchiveEntry> PlaceArchives(TPlaceRun& p, const TCopyWork& work,
                                         const std::map<std::string, bool>& folderNames) {
  std::vector<TArchiveEntry> out;
  for (const auto& [name, size] : p.holds) {
    const auto date = DateOfArchiveName(name);
    if (!date) continue;
    const auto known = folderNames.find(name);
    bool ours = false;
    if (known != folderNames.end()) {
      ours = known->second;
    } else if (const auto header = ReadFarHeader(*p.place, name)) {
      ours = header->database == work.database && header->dbType == work.dbType;
    }
    if (ours) out.push_back({name, *date, size});
  }
  return out;
}

// The place's retention. An archive the folder's own rules still keep but the folder no longer
// holds (lost, removed by hand) stays wherever it is the only copy left.
void ApplyPlaceRetention(TRun& run, TPlaceRun& p, const TCopyWork& work,
                         const TRetentionPolicy& policy,
                         const std::vector<TArchiveEntry>& folderArchives,
                         const std::map<std::string, bool>& folderNames,
                         const std::vector<TPlaceRun>& all, TDateTime now) {
  if (!policy.keepCount && !policy.keepDays) return;
  const std::string newName = FileNameOf(work.newArchive);
  std::vector<TArchiveEntry> here = PlaceArchives(p, work, folderNames);
  std::vector<TArchiveEntry> managed;
  for (const auto& a : here)
    if (a.path == newName || a.date <= now) managed.push_back(a);
  const auto beyond = ArchivesBeyondPolicy(managed, newName, policy, now);
  if (beyond.empty()) return;
  // What the folder's rules keep, over the folder's archives and this place's together.
  std::vector<TArchiveEntry> together;
  std::set<std::string> inFolder;
  for (const auto& a : folderArchives)
    if (IsBackupArchiveName(NameOf(a)) || a.path == work.newArchive) {
      together.push_back({NameOf(a), a.date, a.size});
      inFolder.insert(NameOf(a));
    }
  for (const auto& a : managed)
    if (!inFolder.count(a.path)) together.push_back(a);
  std::set<std::string> folderDrops;
  for (const auto& a : ArchivesBeyondPolicy(together, newName, work.folderPolicy, now))
    folderDrops.insert(a.path);
  for (const auto& a : beyond) {
    bool elsewhere = inFolder.count(a.path) > 0;
    for (const auto& other : all)
      if (&other != &p && other.holds.count(a.path)) elsewhere = true;
    if (!elsewhere && !folderDrops.count(a.path)) {
      run.Warn(a.path + " is kept at " + p.place->Text() +
               ": it is the only copy left and the archive folder's retention still keeps it");
      continue;
    }
    std::string error;
    if (p.place->Remove(a.path, error)) {
      p.holds.erase(a.path);
      p.report.retentionRemoved.push_back(a.path);
    } else {
      run.Warn("retention at " + p.place->Text() + ": " + error);
    }
  }
}

// The unfinished copies a run killed hard left at the place, of archives of the database in
// the folder: only this run copies those (it holds the folder's lock), so none is in use.
void RemoveUnfinishedCopies(TRun& run, TPlaceRun& p, const std::map<std::string, bool>& folderNames,
                            std::vector<std::string>& removed) {
  for (const auto& f : *p.listing) {
    const auto archive = UnfinishedCopyOf(f.name);
    if (!archive) continue;
    const auto known = folderNames.find(*archive);
    if (known == folderNames.end() || !known->second) continue;
    std::string error;
    if (p.place->Remove(f.name, error)) {
      p.holds.erase(f.name);
      removed.push_back(f.name);
    } else {
      run.Warn("an unfinished copy an earlier run left stays: " + error);
    }
  }
}

void Fail(TPlaceRun& p, const std::string& message) {
  p.report.outcome = "failed";
  p.report.message = message;
}

}  // namespace

std::string CopyToPlaces(TRun& run, const TCopyOptions& options, const TCopyWork& work) {
  if (options.places.empty()) return {};
  const TDateTime now = Now();
  const TRetentionPolicy& policy = options.policy ? *options.policy : work.folderPolicy;
  const auto folderArchives = ArchivesOfDatabase(work.archiveFolder, work.database, work.dbType);
  std::vector<TArchiveEntry> wanted = Wanted(folderArchives, work, policy, now);
  // Names of the folder's archives, and whether they are of this database, to tell the
  // archives at a place apart without reading them there.
  std::map<std::string, bool> folderNames;
  for (const auto& a : ArchivesInFolder(work.archiveFolder))
    folderNames[FileNameOf(a.entry.path)] = a.database == work.database && a.dbType == work.dbType;

  std::vector<TPlaceRun> places;
  for (const auto& text : options.places) {
    TPlaceRun p;
    p.place = TFarPlace::For(text);
    p.report.place = text;
    p.report.outcome = "success";
    places.push_back(std::move(p));
  }
  const auto begun = TClock::now();
  for (TPlaceRun& p : places) {
    run.Report().copies.push_back(p.report);
    std::string error;
    p.listing = p.place->List(error);
    if (!p.listing) {
      Fail(p, error);
    } else {
      for (const auto& f : *p.listing) p.holds[f.name] = f.size;
      RemoveUnfinishedCopies(run, p, folderNames, p.leftoversRemoved);
      for (const auto& archive : wanted) {
        const std::string name = NameOf(archive);
        if (p.holds.count(name)) continue;
        const bool isNew = archive.path == work.newArchive;
        if (!isNew && options.timeLimitSeconds && SecondsSince(begun) > *options.timeLimitSeconds)
          break;
        const auto endStopped = [&] {
          p.report.outcome = "stopped";
          run.Report().copies.back() = p.report;
          run.EndStopped("the new archive " + work.newArchive + " was kept; the copy to " +
                         p.place->Text() +
                         " that was not finished was removed; nothing was removed by retention");
        };
        if (run.Stopped()) endStopped();
        if (!CopyOne(p, archive, error)) {
          // rclone, in the same process group or service, got the stop too.
          if (run.Stopped()) endStopped();
          Fail(p, error);
          break;
        }
        p.holds[name] = archive.size;
        p.report.copied.push_back(name);
      }
    }
    run.Report().copies.back() = p.report;
  }
  // Retention at the places once every place has had its copies: an archive counts as copied
  // wherever it now is.
  for (TPlaceRun& p : places) {
    if (!p.listing) continue;
    ApplyPlaceRetention(run, p, work, policy, folderArchives, folderNames, places, now);
  }
  std::string summary;
  for (size_t i = 0; i < places.size(); ++i) {
    TPlaceRun& p = places[i];
    for (const auto& archive : wanted)
      if (!p.holds.count(NameOf(archive))) p.report.missing.push_back(NameOf(archive));
    if (p.listing) {
      TDateTime newestDate = 0;
      for (const auto& a : PlaceArchives(p, work, folderNames))
        if (a.date <= now && (p.report.newest.empty() || a.date > newestDate)) {
          newestDate = a.date;
          p.report.newest = a.path;
        }
    }
    run.Report().copies[i] = p.report;
    summary += (summary.empty() ? "copy to " : ", copy to ") + p.place->Text() + " ";
    if (!p.leftoversRemoved.empty())
      summary += "(removed what earlier runs left: " + Joined(p.leftoversRemoved) + ") ";
    if (p.report.outcome != "success") {
      summary += "failed";
      continue;
    }
    summary += std::to_string(p.report.copied.size()) + " copied";
    if (!p.report.missing.empty())
      summary += ", " + std::to_string(p.report.missing.size()) + " still missing (time limit)";
    if (!p.report.retentionRemoved.empty())
      summary += ", retention removed " + std::to_string(p.report.retentionRemoved.size());
  }
  return summary;
}

std::string CopyFailureText(const TRunReport& report) {
  std::string text;
  for (const auto& c : report.copies)
    if (c.outcome == "failed")
      text += (text.empty() ? "" : "; ") + ("the copy to " + c.place + " failed: " + c.message);
  if (!text.empty())
    text += "; the archive in the archive folder is kept, and the next run copies what is missing";
  return text;
}
