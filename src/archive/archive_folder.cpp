/*
 * Scans one folder for archive files and keeps those that InspectArchive accepts and that have a
 * finite date, pairing each path with its date, size, database name and kind. ArchivesInFolder
 * does the scan. ArchivesOfDatabase narrows that result to one database and kind and keeps only
 * the entry part.
 */
#include "archive/archive_folder.h"

#include <cmath>
#include <filesystem>

#include "archive/archive_format.h"
#include "archive/archive_inspection.h"
#include "common/ascii_text.h"
#include "common/os/file_operations.h"

namespace fs = std::filesystem;

namespace {

bool HasArchiveExtension(const std::string& name) {
  // The size check needs at least one character before the extension, so a file named just ".kbk"
  // (size 4) is skipped.
  return name.size() > 4 && AsciiUpper(name.substr(name.size() - 4)) == ".KBK";
}

}  // namespace

std::vector<TFolderArchive> ArchivesInFolder(const std::string& folder, TArchiveLinks links) {
  std::vector<TFolderArchive> out;
  std::error_code ec;
  // The error_code overload keeps a missing or unreadable folder from throwing; such a folder
  // gives an empty list.
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  for (const auto& entry : it) {
    const std::string path = entry.path().string();
    if (!HasArchiveExtension(entry.path().filename().string())) continue;
    // Skip uses LookAt and the other mode uses LookThrough. Only an entry whose facts say regular
    // is opened, so the header reader never reaches anything else.
    const file_system::TPathFacts facts =
        links == TArchiveLinks::Skip ? file_system::LookAt(path) : file_system::LookThrough(path);
    if (!facts.regular) continue;
    TArchiveInspection archive = InspectArchive(path);
    // An archive of no date can be neither ordered nor aged.
    if (!archive.Accepted() || !std::isfinite(archive.info.date)) continue;
    TArchiveInfo& fi = archive.info;
    // Braced initialisation runs left to right, so databaseName and dbType are copied out of fi
    // before fi is moved into info; size is the one the path facts gave.
    out.push_back({{path, fi.date, facts.size}, fi.databaseName, fi.dbType, std::move(fi)});
  }
  return out;
}

std::vector<TArchiveEntry> ArchivesOfDatabase(const std::string& folder,
                                              const std::string& database, TDbKind dbType) {
  std::vector<TArchiveEntry> out;
  // Uses the default TArchiveLinks::Skip, so a link is never counted here.
  for (auto& a : ArchivesInFolder(folder))
    if (a.database == database && a.dbType == dbType) out.push_back(std::move(a.entry));
  return out;
}
