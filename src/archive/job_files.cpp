#include "job_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "file_stream.h"

namespace {

// Makes a rename survive a power cut.
void SyncParentFolder(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

bool CopyWholeFile(const std::string& src, const std::string& dst, bool sync) {
  TFileStream in(src, TFileStream::Mode::Read);
  if (!in.IsOpen()) return false;
  const auto size = in.Size();
  if (!size) return false;
  bool ok = false;
  {
    TFileStream out(dst, TFileStream::Mode::Create);
    if (!out.IsOpen()) return false;
    if (sync) out.WriteBackEarly();
    ok = CopyFileBytes(in, out, *size) && (!sync || out.Sync());
    ok = out.Close() && ok;
  }
  if (!ok) DeleteFileIfExists(dst);
  return ok;
}

bool IsReplaceableTarget(const std::string& target) {
  struct stat st {};
  // Missing or a dangling link: the rename makes a new entry. Any other failure to look is left
  // to the rename to report.
  if (::stat(target.c_str(), &st) != 0) return true;
  return S_ISREG(st.st_mode);
}

bool RenameReplacing(const std::string& from, const std::string& to) {
  if (!IsReplaceableTarget(to)) {
    errno = EEXIST;
    return false;
  }
  if (std::rename(from.c_str(), to.c_str()) != 0) return false;
  SyncParentFolder(to);
  return true;
}

std::string ReplacementTempName(const std::string& target) { return target + ".part"; }
