#include "archive/archive_inspection.h"

#include <exception>

#include "archive/file_stream.h"
#include "common/trace.h"

int InspectArchive(const std::string& filename, TArchiveInfo& fi, TArchiveHeader& raw) {
  try {
    TFileStream f;
    if (!f.Open(filename, TFileStream::Mode::Read)) return -1;
    TArchiveHeader h;
    if (!ReadHeaderStart(f, h) || h.version > kNewestHeaderVersion) return -1;
    if (!ReadHeaderFields(f, h)) return -1;
    f.Close();
    fi.date = h.date;
    fi.appVersion = h.appVersion;
    fi.baseVersion = h.baseVersion;
    fi.dbType = h.kind == kKindAccess ? TDbKind::Access : TDbKind::SqlServer;
    if (h.version >= 2) {
      fi.databaseName = InspectionName(h.version, h.dbNameBytes);
      fi.companyName = InspectionName(h.version, h.companyBytes);
    } else {
      // Built as strings first: assigning the literal trips a false -Wrestrict of GCC 12 at -O3.
      fi.databaseName = std::string(kOldHeaderDatabaseName);
      fi.companyName = std::string(kOldHeaderCompanyName);
    }
    raw = std::move(h);
    return 0;
  } catch (const std::exception& e) {
    // The archive list calls this for every file of a folder; nothing may escape.
    Trace("archive", "reading the header of " + filename + " failed: " + e.what());
    return -1;
  } catch (...) {
    Trace("archive", "reading the header of " + filename + " failed");
    return -1;
  }
}

int ReadArchiveInfo(const std::string& filename, TArchiveInfo& fi) {
  TArchiveHeader raw;
  return InspectArchive(filename, fi, raw);
}
