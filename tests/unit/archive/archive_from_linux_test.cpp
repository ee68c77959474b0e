// An archive the Linux build made (tests/fixtures/archives) reads back on every build: the same
// header, password block, key and payload bytes on both systems.
#include <gtest/gtest.h>

#include "archive/archive_format.h"
#include "archive/archive_pipeline.h"
#include "archive/cipher.h"
#include "archive/password_block.h"
#include "archive_test_support.h"
#include "test_files.h"

// Fixtures written by the Linux build; the size checks stop the test early if either file is
// missing or replaced.
TEST(ArchiveFromLinux, UnpacksToTheDumpItWasMadeOf) {
  const std::string bytes = ReadFileBytes(KRT_ARCHIVE_FIXTURES_DIR "/company-2000-linux.kbk");
  const std::string dump = ReadFileBytes(KRT_ACCESS_FIXTURES_DIR "/company-2000.mdb");
  ASSERT_EQ(bytes.size(), 7145u);
  ASSERT_EQ(dump.size(), 131072u);

  MemorySource source(bytes);
  TArchiveHeader header;
  ASSERT_EQ(ReadAcceptedHeader(source, header), THeaderRefusal::None);
  EXPECT_EQ(header.version, 3);
  EXPECT_EQ(header.dbNameBytes, "company-2000");

  const TPasswordBlockKey key = TestDeployment().PasswordBlockKey;
  // The block matches the right password and returns it; one letter off matches nothing.
  EXPECT_EQ(MatchArchivePassword(header.passwordBlock, "plumorbex", key), "plumorbex");
  EXPECT_FALSE(MatchArchivePassword(header.passwordBlock, "plumorbey", key));

  TCbcCipher cipher(DeriveArchiveKey("plumorbex"));
  MemorySink out;
  // ReadAcceptedHeader has already consumed the header from source, so the rest of the file, its
  // size less headerLength, is the payload.
  const TPipelineResult result =
      UnpackPayload(source, bytes.size() - header.headerLength, cipher, out);
  ASSERT_TRUE(result.Ok()) << result.Detail();
  // Compared with == so that a failure does not print both 128 KiB strings.
  EXPECT_TRUE(out.bytes == dump);
}
