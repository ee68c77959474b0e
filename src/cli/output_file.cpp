/*
 * Writes an output through a replacing file and copies its temporary path into a static buffer. A
 * SIGINT, SIGTERM or SIGHUP handler installed by InstallInterruptCleanup can then unlink that
 * temporary before the process dies. gTempActive says whether the buffer names a live temporary;
 * it is cleared after Commit and in the destructor.
 */
#include "output_file.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

namespace {

// One output at a time; the signal handler may only read a plain buffer.
char gTempPath[4096];
std::atomic<bool> gTempActive{false};

// Does nothing but unlink, signal and raise. Restoring the default action and raising the signal
// again makes the process end by that same signal, so its parent sees how it ended.
void OnInterrupt(int sig) {
  if (gTempActive.load()) ::unlink(gTempPath);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

TReplacingFile::TOptions OptionsFor(TOutputFile::Access access) {
  TReplacingFile::TOptions options;
  options.access = access == TOutputFile::Access::OwnerOnly ? file_system::TNewFileAccess::OwnerOnly
                                                            : file_system::TNewFileAccess::Usual;
  return options;
}

}  // namespace

TOutputFile::TOutputFile(std::string finalPath, Access access)
    : file_(finalPath, OptionsFor(access)) {
  if (!file_.Ok()) {
    error_ = file_.Error();
    return;
  }
  const std::string& temp = file_.WritePath();
  // A temporary path that does not fit with its terminator is not recorded, and the interrupt
  // handler then has nothing to unlink.
  if (temp.size() < sizeof gTempPath) {
    std::memcpy(gTempPath, temp.c_str(), temp.size() + 1);
    gTempActive.store(true);
  }
  // The stream takes over the replacing file's open handle, so every write goes to the temporary
  // and never to the final path.
  if (!stream_.Adopt(file_.NewHandle(), temp)) error_ = stream_.LastError();
}

TOutputFile::~TOutputFile() {
  stream_.Close();
  gTempActive.store(false);
}

bool TOutputFile::Commit() {
  if (!stream_.IsOpen()) return false;
  // Closing first flushes the data into the temporary; only after that may file_ rename it into
  // place.
  if (!stream_.Close()) {
    error_ = stream_.LastError();
    return false;
  }
  if (!file_.Commit()) {
    error_ = file_.Error();
    gTempActive.store(false);
    return false;
  }
  gTempActive.store(false);
  return true;
}

void InstallInterruptCleanup() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, OnInterrupt);
}
