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

size_t OpenDescriptors() {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                           std::filesystem::directory_iterator{}));
}

// Whether the count of open descriptors is back to before. Under Wine /proc/self/fd also lists
// the descriptors of Wine's own threads, which come and go: a count above waits, bounded, for
// them to settle; a descriptor the program left open never goes.
bool DescriptorsBackTo(size_t before) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (OpenDescriptors() > before) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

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

std::string OldHeader(char version) {
  std::string b = std::string("KVBA", 4) + version;
  double date = 40000.5;
  b.append(reinterpret_cast<const char*>(&date), 8);
  b += std::string(16, '\x01');
  b += std::string(128, '\0');
  return b;
}

TEST(ReadArchiveInfo, ReadsAVersion3Header) {
  TTempDir dir;
  WriteFileBytes(dir / "a.kbk", Header(TDbKind::SqlServer, "vindle_kö", "") + "payload");
  TArchiveInfo fi;
  ASSERT_EQ(ReadArchiveInfo(dir / "a.kbk", fi), 0);
  EXPECT_EQ(fi.databaseName, "vindle_kö");
  EXPECT_EQ(fi.companyName, "-");
  EXPECT_EQ(fi.dbType, TDbKind::SqlServer);
  EXPECT_EQ(fi.date, 45356.75);
  EXPECT_EQ(VersionToText(fi.appVersion), "255.3.0.0");
  EXPECT_EQ(VersionToText(fi.baseVersion), "255.3.0.0");
}

TEST(ReadArchiveInfo, OldHeadersNameVindle) {
  TTempDir dir;
  for (char v : {0, 1}) {
    WriteFileBytes(dir / "old.kbk", OldHeader(v));
    TArchiveInfo fi;
    ASSERT_EQ(ReadArchiveInfo(dir / "old.kbk", fi), 0) << int{v};
    EXPECT_EQ(fi.databaseName, "vindle");
    EXPECT_EQ(fi.companyName, "-");
    EXPECT_EQ(fi.dbType, TDbKind::Access);
    EXPECT_EQ(fi.date, 40000.5);
  }
}

TEST(ReadArchiveInfo, AnyKindLetterButAIsSqlServerAndTheMagicIsNotChecked) {
  TTempDir dir;
  std::string b = Header(TDbKind::Access, "db", "1.2.3.4");
  b[0] = 'X', b[3] = 'Z';
  WriteFileBytes(dir / "f", b);
  TArchiveInfo fi;
  ASSERT_EQ(ReadArchiveInfo(dir / "f", fi), 0);
  EXPECT_EQ(fi.dbType, TDbKind::SqlServer);
  EXPECT_EQ(VersionToText(fi.baseVersion), "1.2.3.4");
}

TEST(ReadArchiveInfo, FailuresGiveMinusOneAndCloseTheFile) {
  TTempDir dir;
  const std::string good = Header(TDbKind::SqlServer, "vindle", "");
  std::string v4 = good;
  v4[4] = 4;
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"four-bytes", "KVBF"},
      {"version-4", v4},
      {"in-names", good.substr(0, 8)},
      {"in-versions", good.substr(0, good.size() - 128 - 1)},
      {"empty", ""},
  };
  const size_t before = OpenDescriptors();
  for (const auto& c : cases) {
    WriteFileBytes(dir / c.name, c.bytes);
    TArchiveInfo fi;
    EXPECT_EQ(ReadArchiveInfo(dir / c.name, fi), -1) << c.name;
  }
  TArchiveInfo fi;
  EXPECT_EQ(ReadArchiveInfo(dir / "missing", fi), -1);
  EXPECT_EQ(ReadArchiveInfo(dir.Path(), fi), -1);
  // The payload is not needed: a header without its password block still reads.
  WriteFileBytes(dir / "no-block", good.substr(0, good.size() - 128));
  EXPECT_EQ(ReadArchiveInfo(dir / "no-block", fi), 0);
  EXPECT_TRUE(DescriptorsBackTo(before)) << OpenDescriptors() << " open, " << before << " before";
}

}  // namespace
