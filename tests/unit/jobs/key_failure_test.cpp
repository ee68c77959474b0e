// A restore whose archive key cannot be derived. Its own program: it replaces libcrypto's
// EVP_Digest, through which the key's SHA-1 is computed, with one that can be made to fail.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <atomic>

#include "backup.h"
#include "job_test_support.h"
#include "restore_messages.h"

namespace {

std::atomic<bool> failDigest{false};

}  // namespace

extern "C" int EVP_Digest(const void* data, size_t count, unsigned char* md, unsigned int* size,
                          const EVP_MD* type, ENGINE* impl) {
  if (failDigest.load()) return 0;
  using Digest =
      int (*)(const void*, size_t, unsigned char*, unsigned int*, const EVP_MD*, ENGINE*);
  static const auto real = reinterpret_cast<Digest>(dlsym(RTLD_NEXT, "EVP_Digest"));
  return real ? real(data, count, md, size, type, impl) : 0;
}

TEST(RestoreKeyDerivation, FailureIs22AndLeavesNoTemporaries) {
  TScratchDir tmp;
  const std::string archiveDir = tmp.Sub("archive");
  const std::string work = tmp.Sub("work");
  const std::string accessDB = tmp.Sub("data") + "company.mdb";
  WriteFileBytes(accessDB, "the database before the restore");
  const std::string archive = archiveDir + "a.kbk";
  TArchiveSpec spec;
  spec.dump = std::string("\x00\x01\x00\x00Standard Jet DB", 19);
  WriteCraftedArchive(archive, spec);

  TRecordingJobUi ui;
  TBackupEngine backup;
  backup.ctx.ui = &ui;
  TRestoreRequest request;
  request.archivePath = archive;
  request.dbType = TDbKind::Access;
  request.accessDB = accessDB;
  request.workingFolder = work;
  TDbCommand cmd;
  TDbDataSet ds;
  failDigest = true;
  const int32_t code = backup.RestoreBackup(cmd, ds, request).code;
  failDigest = false;
  EXPECT_EQ(code, 22);
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{RestoreOutcomeText(22)});
  EXPECT_EQ(ListDir(archiveDir), std::vector<std::string>{"a.kbk"});
  EXPECT_TRUE(ListDir(work).empty());
  EXPECT_EQ(ReadFileBytes(accessDB), "the database before the restore");

  // The same archive restores once the digest works.
  EXPECT_EQ(backup.RestoreBackup(cmd, ds, request).code, 0);
  EXPECT_EQ(ReadFileBytes(accessDB), spec.dump);
}
