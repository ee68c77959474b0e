/*
 * Tests InspectArchive on headers made by WriteArchiveHeader, on hand-built older headers, and on
 * files cut short or altered byte by byte. It checks which THeaderRefusal each case gets, that
 * opened reflects whether the file could be opened, and that no file descriptor is left open
 * afterwards.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "archive/archive_inspection.h"
#include "archive/file_stream.h"
#include "archive_test_support.h"
#include "temp_folder.h"
#include "test_files.h"

namespace {

// Counts the entries of /proc/self/fd, so it only works where that folder exists. Only comparisons
// between two counts are used.
size_t OpenDescriptors() {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                           std::filesystem::directory_iterator{}));
}

// Whether the count of open descriptors is back to before. Under Wine /proc/self/fd also lists
// the descriptors of Wine's own threads, which come and go: a count above waits, bounded, for
// them to settle; a descriptor the program left open never goes.
bool DescriptorsBackTo(size_t before) {
  // A count at or below before returns true at once. Otherwise it polls every 10 ms and gives up
  // after 10 seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (OpenDescriptors() > before) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Builds a complete current header. None as the returned write step is what the test expects from
// a successful write.
std::string Header(TDbKind dbType, const std::string& name, const std::string& baseVersion) {
  TArchiveHeaderFields h;
  h.dbType = dbType;
  h.dbName = name;
  h.date = 45356.75;
  h.baseVersionText = baseVersion;
  MemorySink out;
  EXPECT_EQ(WriteArchiveHeader(out, h), THeaderWriteStep::None);
  return out.bytes;
}

// Older layout built by hand: 4 magic bytes, a version byte, an 8-byte date double in host byte
// order, 16 bytes of 0x01, and 128 zero bytes.
std::string OldHeader(char version) {
  std::string b = std::string("KVBA", 4) + version;
  double date = 40000.5;
  b.append(reinterpret_cast<const char*>(&date), 8);
  b += std::string(16, '\x01');
  b += std::string(128, '\0');
  return b;
}

TEST(InspectArchive, ReadsAVersion3Header) {
  TTempDir dir;
  // With an empty base-version text, the base version read back equals the application version,
  // 255.3.0.0.
  WriteFileBytes(dir / "a.kbk", Header(TDbKind::SqlServer, "vindle_kö", "") + "payload");
  const TArchiveInspection a = InspectArchive(dir / "a.kbk");
  ASSERT_TRUE(a.Accepted()) << a.reason;
  const TArchiveInfo& fi = a.info;
  EXPECT_EQ(fi.databaseName, "vindle_kö");
  EXPECT_EQ(fi.companyName, "-");
  EXPECT_EQ(fi.dbType, TDbKind::SqlServer);
  EXPECT_EQ(fi.date, 45356.75);
  EXPECT_EQ(VersionToText(fi.appVersion), "255.3.0.0");
  EXPECT_EQ(VersionToText(fi.baseVersion), "255.3.0.0");
  EXPECT_EQ(a.header.version, 3);
}

TEST(InspectArchive, Version1NamesVindleAndVersion0IsRefused) {
  TTempDir dir;
  WriteFileBytes(dir / "old.kbk", OldHeader(1));
  const TArchiveInspection v1 = InspectArchive(dir / "old.kbk");
  // Version 1 carries no name or kind, yet inspection reports the name vindle and the Access kind.
  ASSERT_TRUE(v1.Accepted());
  EXPECT_EQ(v1.info.databaseName, "vindle");
  EXPECT_EQ(v1.info.companyName, "-");
  EXPECT_EQ(v1.info.dbType, TDbKind::Access);
  EXPECT_EQ(v1.info.date, 40000.5);
  WriteFileBytes(dir / "old.kbk", OldHeader(0));
  EXPECT_EQ(InspectArchive(dir / "old.kbk").refusal, THeaderRefusal::UnknownVersion);
}

// What every reader refuses, and why; the file is always closed again.
TEST(InspectArchive, RefusalsSayWhyAndCloseTheFile) {
  TTempDir dir;
  const std::string good = Header(TDbKind::SqlServer, "vindle", "");
  // Copies the good header with the byte at one offset replaced. Offset 0 hits the magic, 3 the
  // kind letter, and 4 the version.
  const auto with = [&good](size_t at, char byte) {
    std::string b = good;
    b[at] = byte;
    return b;
  };
  const struct {
    const char* name;
    std::string bytes;
    THeaderRefusal refusal;
  } cases[] = {
      {"empty", "", THeaderRefusal::TooShort},
      {"four-bytes", "KVBF", THeaderRefusal::TooShort},
      {"magic", with(0, 'X'), THeaderRefusal::NotAnArchive},
      {"kind-letter", with(3, 'Z'), THeaderRefusal::NotAnArchive},
      {"version-4", with(4, 4), THeaderRefusal::UnknownVersion},
      {"in-names", good.substr(0, 8), THeaderRefusal::Incomplete},
      {"in-versions", good.substr(0, good.size() - 128 - 1), THeaderRefusal::Incomplete},
      // The payload is not needed, the password block is.
      {"no-block", good.substr(0, good.size() - 1), THeaderRefusal::Incomplete},
  };
  // Taken once before all cases, so a descriptor leaked by any refusal shows in the final check.
  const size_t before = OpenDescriptors();
  for (const auto& c : cases) {
    WriteFileBytes(dir / c.name, c.bytes);
    const TArchiveInspection a = InspectArchive(dir / c.name);
    // Every case file exists, so each refusal must come after a successful open.
    EXPECT_TRUE(a.opened) << c.name;
    EXPECT_EQ(a.refusal, c.refusal) << c.name;
    EXPECT_FALSE(a.Accepted()) << c.name;
  }
  WriteFileBytes(dir / "whole-header", good);
  EXPECT_TRUE(InspectArchive(dir / "whole-header").Accepted());
  const TArchiveInspection missing = InspectArchive(dir / "missing");
  EXPECT_FALSE(missing.opened);
  EXPECT_NE(missing.reason, "") << "the system's reason";
  // A folder opens on some systems but must never be accepted.
  EXPECT_FALSE(InspectArchive(dir.Path()).Accepted());
  EXPECT_TRUE(DescriptorsBackTo(before)) << OpenDescriptors() << " open, " << before << " before";
}

}  // namespace
