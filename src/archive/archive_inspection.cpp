/*
 * Turns one archive file's header into display information without letting an exception out.
 * InspectArchive opens the file and runs ReadAcceptedHeader; on acceptance it converts the header
 * with ArchiveInfoOf. A failure to open or a refused header is recorded with the stream's error
 * text, and a thrown exception is traced and recorded as Incomplete.
 */
#include "archive/archive_inspection.h"

#include <exception>

#include "archive/file_stream.h"
#include "common/trace.h"

TArchiveInfo ArchiveInfoOf(const TArchiveHeader& h) {
  TArchiveInfo fi;
  fi.date = h.date;
  fi.appVersion = h.appVersion;
  fi.baseVersion = h.baseVersion;
  // Any letter other than the Access one maps to SqlServer; a header that ReadAcceptedHeader
  // accepted carries only the two letters.
  fi.dbType = h.kind == kKindAccess ? TDbKind::Access : TDbKind::SqlServer;
  // Names are decoded for display here; the restore uses RestoreDatabaseName instead.
  if (h.version >= 2) {
    fi.databaseName = InspectionName(h.version, h.dbNameBytes);
    fi.companyName = InspectionName(h.version, h.companyBytes);
  } else {
    // Built as strings first: assigning the literal trips a false -Wrestrict of GCC 12 at -O3.
    fi.databaseName = std::string(kOldHeaderDatabaseName);
    fi.companyName = std::string(kOldHeaderCompanyName);
  }
  return fi;
}

TArchiveInspection InspectArchive(const std::string& filename) {
  TArchiveInspection out;
  try {
    // The stream is local to the try block, so it is destroyed on every return and on every
    // exception.
    TFileStream f;
    if (!f.Open(filename, TFileStream::Mode::Read)) {
      out.reason = f.LastError();
      return out;
    }
    out.opened = true;
    out.refusal = ReadAcceptedHeader(f, out.header);
    if (out.refusal != THeaderRefusal::None) {
      out.reason = f.LastError();
      return out;
    }
    out.info = ArchiveInfoOf(out.header);
  } catch (const std::exception& e) {
    // Folder scans call this for every file; nothing may escape.
    Trace("archive", "reading the header of " + filename + " failed: " + e.what());
    // Incomplete makes Accepted() false whether or not the open had already succeeded.
    out.refusal = THeaderRefusal::Incomplete;
    out.reason = e.what();
  } catch (...) {
    Trace("archive", "reading the header of " + filename + " failed");
    out.refusal = THeaderRefusal::Incomplete;
  }
  return out;
}
