// A restore whose archive key cannot be derived. Its own program: it replaces libcrypto's
// EVP_Digest, through which the key's SHA-1 is computed, with one that can be made to fail.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <atomic>

#include "job_test_support.h"
#include "jobs/backup.h"
#include "jobs/restore_messages.h"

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
  TArchiveSpec spec;
  spec.dump = std::string("\x00\x01\x00\x00Standard Jet DB", 19);
  TCraftedRestore r(spec);
  failDigest = true;
  const int32_t code = r.RestoreCode();
  failDigest = false;
  EXPECT_EQ(code, Code(TRestoreResult::DecryptionFailed));
  EXPECT_EQ(r.ui.Messages(),
            std::vector<std::string>{RestoreOutcomeText(Code(TRestoreResult::DecryptionFailed))});
  EXPECT_EQ(FolderNames(r.archiveDir), std::vector<std::string>{"a.kbk"});
  EXPECT_TRUE(FolderNames(r.work).empty());
  EXPECT_EQ(ReadFileBytes(r.accessDB), TCraftedRestore::kDatabaseBefore);

  // The same archive restores once the digest works.
  EXPECT_EQ(r.RestoreCode(), Code(TRestoreResult::Ok));
  EXPECT_EQ(ReadFileBytes(r.accessDB), spec.dump);
}
