#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "job_files.h"

namespace {

// One output at a time; the signal handler may only read a plain buffer.
char gTempPath[4096];
std::atomic<bool> gTempActive{false};

void OnInterrupt(int sig) {
  if (gTempActive.load()) ::unlink(gTempPath);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

constexpr const char* kTargetInTheWay = "it exists and is not a regular file";

}  // namespace

TOutputFile::TOutputFile(std::string finalPath, Access access) : finalPath_(std::move(finalPath)) {
  if (!IsReplaceableTarget(finalPath_)) {
    error_ = kTargetInTheWay;
    return;
  }
  std::vector<char> tmpl(finalPath_.begin(), finalPath_.end());
  const char suffix[] = ".part-XXXXXX";
  tmpl.insert(tmpl.end(), suffix, suffix + sizeof suffix);
  const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) {
    error_ = std::strerror(errno);
    return;
  }
  // mkostemp makes the file private; a usual output gets the mode any new file of this user gets.
  if (access == Access::Usual) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
  }
  ::close(fd);
  tempPath_ = tmpl.data();
  if (tempPath_.size() < sizeof gTempPath) {
    std::memcpy(gTempPath, tempPath_.c_str(), tempPath_.size() + 1);
    gTempActive.store(true);
  }
  const auto mode =
      access == Access::OwnerOnly ? TFileStream::Mode::CreatePrivate : TFileStream::Mode::Create;
  if (!stream_.Open(tempPath_, mode)) {
    error_ = stream_.LastError();
    ::unlink(tempPath_.c_str());
    gTempActive.store(false);
  }
}

TOutputFile::~TOutputFile() {
  if (!committed_ && !tempPath_.empty()) {
    stream_.Close();
    ::unlink(tempPath_.c_str());
  }
  gTempActive.store(false);
}

bool TOutputFile::Commit() {
  if (!stream_.IsOpen()) return false;
  if (!stream_.Sync() || !stream_.Close()) {
    error_ = stream_.LastError();
    return false;
  }
  if (!RenameReplacing(tempPath_, finalPath_)) {
    error_ = IsReplaceableTarget(finalPath_) ? std::strerror(errno) : kTargetInTheWay;
    return false;
  }
  committed_ = true;
  gTempActive.store(false);
  return true;
}

void InstallInterruptCleanup() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, OnInterrupt);
}
