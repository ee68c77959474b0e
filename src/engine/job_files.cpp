/*
 * Copies and replaces files so that a target holds either its old content or the whole new copy.
 * ReplaceFileWithCopy copies src, flushed to the disk, to target + ".part" through CopyWholeFile.
 * RenameReplacing then moves that copy over target and flushes the folder entry.
 */
#include "job_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "file_stream.h"

namespace {

// Makes a rename survive a power cut.
void SyncParentFolder(const std::string& path) {
  const auto slash = path.find_last_of('/');
  // "/a/b.kbk" gives "/a/"; a bare name gives the current folder.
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
  // A source whose size cannot be read is not copied, and dst is not created.
  if (!size) return false;
  bool ok = false;
  {
    TFileStream out(dst, TFileStream::Mode::Create);
    if (!out.IsOpen()) return false;
    if (sync) out.WriteBackEarly();
    ok = CopyFileBytes(in, out, *size) && (!sync || out.Sync());
    // Close runs even after a failed copy, and a failed close fails the copy.
    ok = out.Close() && ok;
  }
  // out is closed here, at the end of its scope, before the partial file is removed.
  if (!ok) DeleteFileIfExists(dst);
  return ok;
}

bool RenameReplacing(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return false;
  // A failed folder flush is ignored; the rename has already happened.
  SyncParentFolder(to);
  return true;
}

std::string ReplacementTempName(const std::string& target) { return target + ".part"; }

bool ReplaceFileWithCopy(const std::string& src, const std::string& target) {
  const std::string temp = ReplacementTempName(target);
  if (!CopyWholeFile(src, temp, true)) return false;
  if (!RenameReplacing(temp, target)) {
    DeleteFileIfExists(temp);
    return false;
  }
  return true;
}
