// Core files off, in a child process: the settings are the process's own and cannot be undone.

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/os/process.h"

namespace {

TEST(CoreDumps, DisabledForTheProcess) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Bits of the exit code name what is still on.
    int failures = os::DisableCoreDumps() ? 0 : 1;
    struct rlimit core {};
    if (getrlimit(RLIMIT_CORE, &core) != 0 || core.rlim_cur != 0 || core.rlim_max != 0)
      failures |= 2;
    if (prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0) failures |= 4;
    _exit(failures);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: refused, 2: core size not 0, 4: still dumpable";
}

}  // namespace
