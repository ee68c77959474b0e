/*
 * Checks the archive header's byte layout, how each version reads back, its name encodings, its
 * rejections and truncations, and the file and path names built around archives. A version 3
 * header is 5 bytes of magic, kind and version. Then come a length byte and the name, a length
 * byte and the company, an 8-byte date, two 8-byte versions and a 128-byte password block. That is
 * 159 bytes plus both name lengths.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "archive/archive_format.h"
#include "archive_test_support.h"
#include "common/unicode_text.h"
#include "test_locale.h"

namespace {

TArchiveHeaderFields Fields(const std::string& dbName) {
  TArchiveHeaderFields h;
  h.dbType = TDbKind::SqlServer;
  h.dbName = dbName;
  h.companyName = "-";
  h.date = 45000.5;
  h.baseVersionText = "3.1.2.7";
  // A password block of 0, 1, 2 and so on makes each byte's offset visible in the checks below.
  for (size_t i = 0; i < h.passwordBlock.size(); ++i) h.passwordBlock[i] = static_cast<uint8_t>(i);
  return h;
}

TEST(ArchiveHeader, WrittenFieldByFieldAtTheirOffsets) {
  MemorySink out;
  ASSERT_EQ(WriteArchiveHeader(out, Fields("vindle_ab")), THeaderWriteStep::None);
  const std::string& b = out.bytes;
  // 159 fixed bytes, plus 9 for "vindle_ab", plus 1 for the company "-", gives 169.
  ASSERT_EQ(b.size(), 159u + 9 + 1);
  EXPECT_EQ(b.substr(0, 5), std::string("KVBF\x03", 5));
  EXPECT_EQ(b[5], 9);
  EXPECT_EQ(b.substr(6, 9), "vindle_ab");
  // The name length sits at 5 and the name fills 6..14, so the company length is at 15 and the
  // company at 16.
  EXPECT_EQ(b[15], 1);
  EXPECT_EQ(b[16], '-');
  double date;
  std::memcpy(&date, b.data() + 17, 8);
  EXPECT_EQ(date, 45000.5);
  EXPECT_EQ(Hex(b.substr(25, 8)), "000000000300ff00");  // 255.3.0.0
  EXPECT_EQ(Hex(b.substr(33, 8)), "0700020001000300");  // 3.1.2.7
  EXPECT_EQ(static_cast<uint8_t>(b[41]), 0);
  // The password block fills offsets 41..168, so its last byte is 127.
  EXPECT_EQ(static_cast<uint8_t>(b[168]), 127);
}

TEST(ArchiveHeader, AccessKindAndEmptyName) {
  TArchiveHeaderFields h = Fields("");
  h.dbType = TDbKind::Access;
  MemorySink out;
  ASSERT_EQ(WriteArchiveHeader(out, h), THeaderWriteStep::None);
  EXPECT_EQ(out.bytes[3], 'A');
  EXPECT_EQ(out.bytes[5], 0);  // L1 = 0
  EXPECT_EQ(out.bytes[6], 1);  // the company length follows at once
  EXPECT_EQ(out.bytes.size(), 159u + 0 + 1);
}

TEST(ArchiveHeader, RefusesWhatItCannotStore) {
  MemorySink out;
  // A length is one byte, so a 256-byte name can't be stored, while 255 can; the write stops after
  // the 5 bytes of magic, kind and version.
  EXPECT_EQ(WriteArchiveHeader(out, Fields(std::string(256, 'x'))), THeaderWriteStep::Names);
  EXPECT_EQ(out.bytes.size(), 5u);  // nothing of the names was written
  MemorySink out2;
  EXPECT_EQ(WriteArchiveHeader(out2, Fields(std::string(255, 'x'))), THeaderWriteStep::None);
  TArchiveHeaderFields h = Fields("vindle");
  h.dbType = static_cast<TDbKind>(3);
  MemorySink out3;
  // An unknown database kind is refused at the first step.
  EXPECT_EQ(WriteArchiveHeader(out3, h), THeaderWriteStep::Start);
}

TEST(ArchiveHeader, Version3ReadsBackIncludingANonAsciiName) {
  const std::string name = "vindle_Zażółć_Ωμέγα_🚚";
  MemorySink out;
  ASSERT_EQ(WriteArchiveHeader(out, Fields(name)), THeaderWriteStep::None);
  EXPECT_EQ(out.bytes.substr(6, name.size()), name);  // stored as its UTF-8 bytes

  MemorySource in(out.bytes + "payload", 3);
  TArchiveHeader h;
  ASSERT_EQ(ReadAcceptedHeader(in, h), THeaderRefusal::None);
  EXPECT_TRUE(HasArchiveMagic(h));
  EXPECT_EQ(h.kind, 'F');
  EXPECT_EQ(h.version, 3);
  EXPECT_EQ(h.headerLength, 159u + name.size() + 1);
  EXPECT_EQ(h.headerLength, out.bytes.size());
  EXPECT_EQ(RestoreDatabaseName(h), name);
  EXPECT_EQ(InspectionName(3, h.dbNameBytes), name);
  EXPECT_EQ(VersionToText(h.appVersion), "255.3.0.0");
  EXPECT_EQ(VersionToText(h.baseVersion), "3.1.2.7");
  EXPECT_EQ(h.date, 45000.5);
  EXPECT_EQ(h.passwordBlock[5], 5);
}

// Version 1 has no name fields: 5 + 8 date + 8 + 8 version bytes + 128 block = 157 bytes.
std::string Version1Header(char version) {
  std::string b = std::string("KVBF", 4) + version;
  double date = 40000.25;
  b.append(reinterpret_cast<const char*>(&date), 8);
  b += std::string("\x00\x00\x00\x00\x03\x00\xff\x00", 8);
  b += std::string("\x01\x00\x02\x00\x03\x00\x04\x00", 8);
  b += std::string(128, '\x5a');
  return b;
}

TEST(ArchiveHeader, Version1HasNoNamesAndIs157Bytes) {
  const std::string b = Version1Header(1);
  ASSERT_EQ(b.size(), 157u);
  MemorySource in(b);
  TArchiveHeader h;
  ASSERT_EQ(ReadAcceptedHeader(in, h), THeaderRefusal::None);
  EXPECT_EQ(h.headerLength, 157u);
  // With no stored name, the restore falls back to its default database name.
  EXPECT_EQ(RestoreDatabaseName(h), "vindle");
  EXPECT_EQ(h.date, 40000.25);
  EXPECT_EQ(VersionToText(h.baseVersion), "4.3.2.1");
  EXPECT_EQ(h.passwordBlock[127], 0x5a);
}

// Version 2 bytes: one length byte and the name, a company of length 1 "-", 24 zero bytes of date
// and versions, and a zeroed block; "caf\xe9" gives 159 + 4 + 1 = 164.
std::string Version2Header(const std::string& nameBytes) {
  std::string b = std::string("KVBF\x02", 5) + static_cast<char>(nameBytes.size()) + nameBytes +
                  '\x01' + '-' + std::string(24, '\0') + std::string(128, '\0');
  return b;
}

TEST(ArchiveHeader, Version2NamesAreOneBytePerCharacter) {
  MemorySource in(Version2Header("caf\xe9"));
  TArchiveHeader h;
  ASSERT_TRUE(ReadHeaderStart(in, h) && ReadHeaderFields(in, h));
  EXPECT_EQ(h.headerLength, 159u + 4 + 1);
  EXPECT_EQ(RestoreDatabaseName(h), "café");
  {
    TScopedThreadLocale locale("de_DE.UTF-8");  // code page 1252 has é
    EXPECT_EQ(InspectionName(2, h.dbNameBytes), "café");
  }
  {
    TScopedThreadLocale locale("ru_RU.UTF-8");  // code page 1251 lacks it
    EXPECT_EQ(InspectionName(2, h.dbNameBytes), "caf?");
  }
}

TEST(ArchiveHeader, Version3NameIsCutAtZeroAndInvalidUtf8IsReplaced) {
  // A zero byte ends the name; the invalid byte 0xFF becomes U+FFFD, which in UTF-8 is EF BF BD.
  EXPECT_EQ(InspectionName(3, std::string("abc\0def", 7)), "abc");
  EXPECT_EQ(InspectionName(3, "ab\xff"), "ab\xef\xbf\xbd");
  // Cut-off multi-byte sequences still yield valid UTF-8.
  EXPECT_TRUE(IsValidUtf8(InspectionName(3, "\xc3\x28\xe2\x82")));
}

TEST(ArchiveHeader, VersionAboveThreeIsRejected) {
  // The start reads without complaint; only the field read rejects these versions.
  for (char v : {char{4}, char{5}, static_cast<char>(255)}) {
    std::string b = Version1Header(v);
    MemorySource in(b);
    TArchiveHeader h;
    ASSERT_TRUE(ReadHeaderStart(in, h));
    EXPECT_FALSE(ReadHeaderFields(in, h)) << int{static_cast<uint8_t>(v)};
  }
}

TEST(ArchiveHeader, EveryTruncationInsideTheHeaderFailsTheRead) {
  MemorySink out;
  ASSERT_EQ(WriteArchiveHeader(out, Fields("vindle_x")), THeaderWriteStep::None);
  for (size_t len = 0; len < out.bytes.size(); ++len) {
    MemorySource in(out.bytes.substr(0, len));
    TArchiveHeader h;
    // Below the 5 bytes of magic, kind and version the file is TooShort; any later cut is
    // Incomplete.
    EXPECT_EQ(ReadAcceptedHeader(in, h),
              len < 5 ? THeaderRefusal::TooShort : THeaderRefusal::Incomplete)
        << len;
  }
}

TEST(ArchiveHeader, FileNames) {
  EXPECT_EQ(DumpFileName("2024-03-05_07_08_09"), "bck2024-03-05_07_08_09.bak");
  EXPECT_EQ(ArchiveFileName("2024-03-05_07_08_09"), "bck2024-03-05_07_08_09.kbk");
  // Temporary paths append ".tmp", and then ".enc" for the encrypted stage.
  EXPECT_EQ(CompressedTempPath("/a/manual"), "/a/manual.tmp");
  EXPECT_EQ(EncryptedTempPath("/a/manual"), "/a/manual.tmp.enc");
  EXPECT_EQ(RestoreDumpPath("/srv/work", "2024-03-05_07_08_09"),
            "/srv/work/Rbck2024-03-05_07_08_09.bak");
  // The restore dump name adds "R" before the dump name, and the folder is joined with one '/'
  // whether or not it already ends in one.
  EXPECT_EQ(RestoreDumpPath("/srv/work/", "t"), "/srv/work/Rbckt.bak");
}

}  // namespace
