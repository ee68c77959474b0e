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
  return name.size() > 4 && AsciiUpper(name.substr(name.size() - 4)) == ".KBK";
}

}  // namespace

std::vector<TFolderArchive> ArchivesInFolder(const std::string& folder) {
  std::vector<TFolderArchive> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  for (const auto& entry : it) {
    const std::string path = entry.path().string();
    if (!HasArchiveExtension(entry.path().filename().string())) continue;
    // Never follow a link: removing it would be fine, but its header is not this folder's.
    const file_system::TPathFacts facts = file_system::LookAt(path);
    if (!facts.regular) continue;
    TArchiveInfo fi;
    TArchiveHeader raw;
    if (InspectArchive(path, fi, raw) != 0 || !HasArchiveMagic(raw)) continue;
    if (raw.kind != kKindAccess && raw.kind != kKindSqlServer) continue;
    if (raw.version < 1 || raw.version > kNewestHeaderVersion) continue;
    if (!std::isfinite(fi.date)) continue;
    const TDbKind kind = raw.kind == kKindAccess ? TDbKind::Access : TDbKind::SqlServer;
    out.push_back({{path, fi.date, facts.size}, fi.databaseName, kind});
  }
  return out;
}

std::vector<TArchiveEntry> ArchivesOfDatabase(const std::string& folder,
                                              const std::string& database, TDbKind dbType) {
  std::vector<TArchiveEntry> out;
  for (auto& a : ArchivesInFolder(folder))
    if (a.database == database && a.dbType == dbType) out.push_back(std::move(a.entry));
  return out;
}
