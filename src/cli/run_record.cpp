/*
 * Appends one JSON line per run to a record file in a state folder and reads those lines back.
 * AppendRunRecord creates the folders owner-only and opens the record append-only without
 * following a link. It takes an exclusive flock, reopens if another run renamed the file
 * meanwhile, turns the file over to ".1" when the line would pass the limit, then writes the line
 * in one call and syncs it. ReadRunRecord reads ".1" before the current file, so older lines come
 * first. StateFolder picks the folder from the option or the environment.
 */
#include "run_record.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// Creates folder and any missing parent, each owner-only.
std::optional<std::string> MakeFolders(const std::string& folder) {
  // Each prefix ending at a '/' or at the end is created in turn: "/a/b" gives "/a", then "/a/b".
  // Starting at 1 skips the empty prefix of an absolute path.
  for (size_t at = 1; at <= folder.size(); ++at) {
    if (at < folder.size() && folder[at] != '/') continue;
    const std::string part = folder.substr(0, at);
    // EEXIST is accepted even when the existing entry is not a folder; the stat below catches that
    // for the last part.
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return Errno("cannot create " + part);
  }
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return Errno(folder);
  if (!S_ISDIR(st.st_mode)) return folder + " is not a folder";
  return std::nullopt;
}

// The record opened for appending, checked to be a file of this user and owner-only.
int OpenRecord(const std::string& path, std::string& error) {
  const int fd =
      ::open(path.c_str(),
             O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
  if (fd < 0) {
    error = Errno("cannot open " + path);
    return -1;
  }
  struct stat st {};
  // The checks run on the opened descriptor, so they judge the very file that will be written.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    error = path + " is not a regular file of this user";
    ::close(fd);
    return -1;
  }
  if ((st.st_mode & 077) != 0) ::fchmod(fd, 0600);
  return fd;
}

// Owns one descriptor and closes it on destruction or on Reset; copying is deleted so it is closed
// only once.
class TFd {
 public:
  explicit TFd(int fd) : fd_(fd) {}
  ~TFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return fd_; }
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

bool SameFile(int fd, const std::string& path) {
  struct stat a {
  }, b{};
  // lstat looks at what the path names now without following a link. The result is false once
  // another run has renamed the file away, or when the path is gone.
  return ::fstat(fd, &a) == 0 && ::lstat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

void ReadLines(const std::string& path, std::vector<TJsonFields>& out, std::string* error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // A file that does not exist is not an error, so a fresh folder reads as an empty record.
    if (errno != ENOENT && error) *error = Errno("cannot read " + path);
    return;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot read " + path;
    return;
  }
  std::string line;
  // Lines that ParseJsonObject rejects are dropped.
  while (std::getline(in, line))
    if (auto fields = ParseJsonObject(line)) out.push_back(std::move(*fields));
}

}  // namespace

std::optional<std::string> StateFolder(const std::optional<std::string>& option) {
  // An empty option counts as absent.
  if (option && !option->empty()) return *option;
  // systemd may list several folders, separated by colons; ours is the first.
  const std::string systemd = Env("STATE_DIRECTORY");
  // "/var/lib/x:/var/lib/y" gives "/var/lib/x"; with no colon, find returns npos and the whole
  // value is taken.
  if (!systemd.empty()) return systemd.substr(0, systemd.find(':'));
  const std::string xdg = Env("XDG_STATE_HOME");
  // A relative XDG_STATE_HOME or HOME is ignored; with neither usable, there is no folder.
  if (!xdg.empty() && xdg[0] == '/') return xdg + "/krt";
  const std::string home = Env("HOME");
  if (!home.empty() && home[0] == '/') return home + "/.local/state/krt";
  return std::nullopt;
}

std::optional<std::string> AppendRunRecord(const std::string& folder, const std::string& line,
                                           uint64_t limit) {
  if (const auto problem = MakeFolders(folder)) return problem;
  const std::string path = folder + "/" + kRunRecordName;
  std::string error;
  TFd fd(OpenRecord(path, error));
  if (fd.Get() < 0) return error;
  // Runs of several databases may end at once; one of them at a time turns the file over.
  for (int tries = 0; tries < 3; ++tries) {
    if (::flock(fd.Get(), LOCK_EX) != 0) return Errno("cannot lock " + path);
    if (SameFile(fd.Get(), path)) break;
    // Another run turned the file over while this one waited.
    fd.Reset(OpenRecord(path, error));
    if (fd.Get() < 0) return error;
  }
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) return Errno(path);
  // Example: with limit 1000, a 990-byte file and a 20-byte line, 990+20+1 exceeds 1000, so the
  // file turns over. st_size > 0 lets a line longer than the limit go into an empty file instead
  // of turning over without end.
  if (static_cast<uint64_t>(st.st_size) + line.size() + 1 > limit && st.st_size > 0) {
    // The rename replaces any earlier ".1", so at most one older file is kept. Runs blocked on the
    // old descriptor then fail SameFile and reopen.
    if (::rename(path.c_str(), (path + ".1").c_str()) != 0)
      return Errno("cannot turn over " + path);
    fd.Reset(OpenRecord(path, error));
    if (fd.Get() < 0) return error;
    // The fresh file needs its own lock; Reset closed the old descriptor and so released the old
    // lock.
    if (::flock(fd.Get(), LOCK_EX) != 0) return Errno("cannot lock " + path);
  }
  const std::string text = line + "\n";
  // One write, so lines of runs ending together never interleave.
  const ssize_t n = ::write(fd.Get(), text.data(), text.size());
  if (n != static_cast<ssize_t>(text.size()))
    return n < 0 ? Errno("cannot write " + path) : "cannot write " + path + ": short write";
  // Success is returned only after the line has reached the disk.
  if (::fdatasync(fd.Get()) != 0) return Errno("cannot write " + path);
  return std::nullopt;
}

std::vector<TJsonFields> ReadRunRecord(const std::string& folder, std::string* error) {
  std::vector<TJsonFields> out;
  const std::string path = folder + "/" + kRunRecordName;
  // The turned-over file is read first so the lines come out oldest first.
  ReadLines(path + ".1", out, error);
  ReadLines(path, out, error);
  return out;
}
