/*
 * Implements two kinds of far place behind one interface. The first is a folder read and written
 * with file streams. The second is an rclone remote, driven by running the rclone program and
 * reading its output. Both kinds put a file under a temporary name and publish it only whole.
 * UnfinishedCopyOf recognises the rclone kind's temporary names again. CheckLocalFile and
 * CheckFarFile hash what a read hands over, so a local archive and its copy can be compared.
 * ReadFarHeader feeds the first bytes of a far archive to the ordinary header reader through an
 * in-memory source.
 */
#include "cli/report/far_place.h"

#include <algorithm>
#include <cstring>

#include "archive/archive_format.h"
#include "archive/archive_inspection.h"
#include "archive/cipher_library.h"
#include "archive/file_stream.h"
#include "cli/base/paths.h"
#include "common/os/child_process.h"
#include "common/os/file_operations.h"
#include "common/os/stop_requests.h"
#include "common/platform.h"
#include "common/replacing_file.h"

namespace {

// Copies and hashes go through one 1 MiB buffer, and a stop request is looked at once per buffer.
constexpr size_t kBufferBytes = 1 << 20;
// An unfinished copy's name: the archive's, this, and a tail of kTailLength of kTailLetters.
constexpr const char* kUnfinishedMark = ".part-";
constexpr size_t kTailLength = 8;
// The tail draws each byte modulo the 62 characters here; the string's terminator is left out by
// the size minus one.
constexpr char kTailLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// More than any header with its names and password block.
constexpr uint64_t kHeaderBytes = 4096;

// ---- a folder ----

class TFolderPlace : public TFarPlace {
 public:
  explicit TFolderPlace(const std::string& text)
      : TFarPlace(text), folder_(IncludeTrailingPathDelimiter(text)) {}

  // Only regular files count: links, folders and devices are skipped. A size that cannot be read
  // is reported as 0 rather than dropping the file.
  std::optional<std::vector<TFarFile>> List(std::string& error) override {
    const auto names = file_system::ListFolder(folder_);
    if (!names) {
      error = "cannot read the folder " + folder_ + ": " + file_system::LastErrorText();
      return std::nullopt;
    }
    std::vector<TFarFile> out;
    for (const auto& name : *names) {
      const auto facts = file_system::LookAt(folder_ + name);
      if (!facts.regular) continue;
      out.push_back({name, FileSize(folder_ + name).value_or(0)});
    }
    return out;
  }

  bool Put(const std::string& localPath, const std::string& name, std::string& error) override {
    TFileStream in;
    if (!in.Open(localPath, TFileStream::Mode::ReadOwnFile)) {
      error = "cannot read " + localPath + ": " + in.LastError();
      return false;
    }
    // New beside its final name, published only whole and never over a file of that name; the
    // temporary goes with the object when anything fails.
    TReplacingFile::TOptions options;
    // keepExisting makes the commit fail rather than replace a file that already has this name at
    // the place.
    options.keepExisting = true;
    TReplacingFile out(folder_ + name, options);
    if (!out.Ok()) {
      error = "cannot create a file in " + folder_ + ": " + out.Error();
      return false;
    }
    std::vector<char> buffer(kBufferBytes);
    for (;;) {
      // A stop request ends the copy at the next buffer; the temporary goes with out.
      if (stop_requests::Requested()) {
        error = "stopped on request";
        return false;
      }
      const int64_t n = in.Read(buffer.data(), buffer.size());
      if (n < 0) {
        error = "cannot read " + localPath + ": " + in.LastError();
        return false;
      }
      if (n == 0) break;
      if (!out.Write(buffer.data(), static_cast<size_t>(n))) {
        error = "cannot write " + out.WritePath() + ": " + out.Error();
        return false;
      }
    }
    if (!out.Commit()) {
      error = "cannot put " + folder_ + name + " in place: " + out.Error();
      return false;
    }
    return true;
  }

  bool Read(const std::string& name, std::optional<uint64_t> limit, const TByteTaker& take,
            std::string& error) override {
    TFileStream in;
    // Never through a link someone put there.
    if (!in.Open(folder_ + name, TFileStream::Mode::ReadOwnFile)) {
      error = "cannot read " + folder_ + name + ": " + in.LastError();
      return false;
    }
    // With a limit, the buffer is no larger than it. Reading stops once the total reaches the
    // limit, so at most one buffer beyond it is handed over. For example, a limit of 4096 reads a
    // single 4096-byte buffer.
    std::vector<char> buffer(limit ? std::min<uint64_t>(*limit, kBufferBytes) : kBufferBytes);
    uint64_t done = 0;
    while (!limit || done < *limit) {
      const int64_t n = in.Read(buffer.data(), buffer.size());
      if (n < 0) {
        error = "cannot read " + folder_ + name + ": " + in.LastError();
        return false;
      }
      if (n == 0) break;
      done += static_cast<uint64_t>(n);
      // A false from take ends the read with no error text; the caller decides what an early stop
      // means.
      if (!take(buffer.data(), static_cast<size_t>(n))) return false;
    }
    return true;
  }

  bool Remove(const std::string& name, std::string& error) override {
    if (DeleteFileIfExists(folder_ + name)) return true;
    error = "cannot remove " + folder_ + name + ": " + file_system::LastErrorText();
    return false;
  }

 private:
  std::string folder_;
};

// ---- a remote of rclone ----

// The line of rclone's error output that says what went wrong, without its time stamp.
std::string RcloneReason(const os::TChildOutcome& r) {
  // Keeps the last line of rclone's error output that mentions "ERROR", "error" or "Failed", and
  // cuts everything up to "ERROR : ". For example, "... ERROR : a.kbk: not found" becomes "rclone:
  // a.kbk: not found". Without such a line it uses the child's own error, or else the exit code.
  if (!r.started) return r.error;
  std::string best;
  size_t start = 0;
  while (start < r.errors.size()) {
    size_t end = r.errors.find('\n', start);
    if (end == std::string::npos) end = r.errors.size();
    std::string line = r.errors.substr(start, end - start);
    start = end + 1;
    if (line.find("ERROR") == std::string::npos && line.find("Failed") == std::string::npos &&
        line.find("error") == std::string::npos)
      continue;
    const size_t at = line.find("ERROR : ");
    best = at == std::string::npos ? line : line.substr(at + 8);
  }
  if (best.empty())
    best = r.error.empty() ? "rclone ended with exit code " + std::to_string(r.exitCode) : r.error;
  return "rclone: " + best;
}

class TRclonePlace : public TFarPlace {
 public:
  // Drops the "rclone:" prefix, so "rclone:remote:backups" leaves "remote:backups" for rclone.
  explicit TRclonePlace(const std::string& text)
      : TFarPlace(text), remote_(text.substr(std::string(kRclonePrefix).size())) {}

  std::optional<std::vector<TFarFile>> List(std::string& error) override {
    std::string listing;
    // lsf prints one file per line as its size, a tab and its name ("sp"). Folders are left out by
    // --files-only.
    const auto r = Rclone({"lsf", "--files-only", "--format", "sp", "--separator", "\t", remote_},
                          [&](const char* data, size_t size) {
                            listing.append(data, size);
                            return true;
                          });
    // 3: the folder does not exist yet, as before the first copy.
    if (r.started && r.exitCode == 3) return std::vector<TFarFile>{};
    if (!r.started || r.exitCode != 0) {
      error = "cannot list " + Text() + ": " + RcloneReason(r);
      return std::nullopt;
    }
    std::vector<TFarFile> out;
    size_t start = 0;
    while (start < listing.size()) {
      size_t end = listing.find('\n', start);
      if (end == std::string::npos) end = listing.size();
      const std::string line = listing.substr(start, end - start);
      start = end + 1;
      const size_t tab = line.find('\t');
      // Lines without a tab, and sizes stoull cannot parse, are skipped rather than failing the
      // whole listing.
      if (tab == std::string::npos) continue;
      try {
        out.push_back({line.substr(tab + 1), std::stoull(line.substr(0, tab))});
      } catch (const std::exception&) {
        // A size rclone does not know (-1) is no archive of ours.
      }
    }
    return out;
  }

  bool Put(const std::string& localPath, const std::string& name, std::string& error) override {
    uint8_t random[kTailLength];
    if (!crypto_library::RandomBytes(random, sizeof random)) {
      error = "no random name for the temporary";
      return false;
    }
    // The temporary is the final name, ".part-" and eight random characters. UnfinishedCopyOf maps
    // exactly this shape back to the archive's name.
    std::string temporary = name + kUnfinishedMark;
    for (const uint8_t b : random) temporary += kTailLetters[b % (sizeof kTailLetters - 1)];
    const auto copied = Rclone({"copyto", localPath, Path(temporary)});
    if (!copied.started || copied.exitCode != 0) {
      error = "cannot copy to " + Text() + ": " + RcloneReason(copied);
      RemoveQuietly(temporary);
      return false;
    }
    // The copy becomes visible under its final name only through this rename, after copyto has
    // finished.
    const auto moved = Rclone({"moveto", Path(temporary), Path(name)});
    if (!moved.started || moved.exitCode != 0) {
      error = "cannot rename the copy at " + Text() + ": " + RcloneReason(moved);
      RemoveQuietly(temporary);
      return false;
    }
    return true;
  }

  bool Read(const std::string& name, std::optional<uint64_t> limit, const TByteTaker& take,
            std::string& error) override {
    std::vector<std::string> args = {"cat"};
    // --count makes rclone stop after limit bytes, so only the header's part of a large archive is
    // downloaded.
    if (limit) args.insert(args.end(), {"--count", std::to_string(*limit)});
    args.push_back(Path(name));
    bool taken = true;
    const auto r = Rclone(args, [&](const char* data, size_t size) {
      taken = take(data, size);
      return taken;
    });
    // A stop asked for by take wins over rclone's exit code, because rclone may fail once its
    // output is no longer taken.
    if (!taken) return false;
    if (!r.started || r.exitCode != 0) {
      error = "cannot read " + name + " at " + Text() + ": " + RcloneReason(r);
      return false;
    }
    return true;
  }

  bool Remove(const std::string& name, std::string& error) override {
    const auto r = Rclone({"deletefile", Path(name)});
    if (r.started && r.exitCode == 0) return true;
    error = "cannot remove " + name + " at " + Text() + ": " + RcloneReason(r);
    return false;
  }

 private:
  // Joins with a slash only when the remote does not already end in ':' or '/': "remote:" gives
  // "remote:x.kbk" and "remote:backups" gives "remote:backups/x.kbk".
  std::string Path(const std::string& name) const {
    if (remote_.empty() || remote_.back() == ':' || remote_.back() == '/') return remote_ + name;
    return remote_ + "/" + name;
  }
  void RemoveQuietly(const std::string& name) {
    // Gone already when rclone never made it.
    Rclone({"deletefile", Path(name)});
  }
  // Puts "rclone" in front of the arguments. The default sink discards whatever the child prints
  // to its output.
  static os::TChildOutcome Rclone(
      std::vector<std::string> args,
      const os::TOutputSink& output = [](const char*, size_t) { return true; }) {
    args.insert(args.begin(), "rclone");
    return os::RunChild(args, output);
  }

  std::string remote_;  // REMOTE:PATH
};

// The pieces of a read, one after the other.
class TBytesSource : public IByteSource {
 public:
  explicit TBytesSource(const std::string& bytes) : bytes_(bytes) {}
  // Hands out the rest of the string in pieces of at most size bytes, and returns 0 once
  // everything has been read.
  int64_t Read(void* buffer, size_t size) override {
    const size_t n = std::min(size, bytes_.size() - at_);
    std::copy_n(bytes_.data() + at_, n, static_cast<char*>(buffer));
    at_ += n;
    return static_cast<int64_t>(n);
  }

 private:
  // A reference: the string passed in must outlive this source, as it does in ReadFarHeader.
  const std::string& bytes_;
  size_t at_ = 0;
};

}  // namespace

std::unique_ptr<TFarPlace> TFarPlace::For(const std::string& text) {
  // rfind from position 0 tests only for the prefix. Every text without "rclone:" at its very
  // start is taken as a folder.
  if (text.rfind(kRclonePrefix, 0) == 0) return std::make_unique<TRclonePlace>(text);
  return std::make_unique<TFolderPlace>(text);
}

std::optional<TContentCheck> CheckLocalFile(const std::string& path, std::string& error) {
  TFileStream in;
  if (!in.Open(path, TFileStream::Mode::ReadOwnFile)) {
    error = "cannot read " + path + ": " + in.LastError();
    return std::nullopt;
  }
  crypto_library::TSha256 hash;
  TContentCheck check;
  std::vector<char> buffer(kBufferBytes);
  for (;;) {
    const int64_t n = in.Read(buffer.data(), buffer.size());
    if (n < 0) {
      error = "cannot read " + path + ": " + in.LastError();
      return std::nullopt;
    }
    if (n == 0) break;
    hash.Update(buffer.data(), static_cast<size_t>(n));
    check.size += static_cast<uint64_t>(n);
  }
  check.sha256 = hash.HexDigest();
  return check;
}

std::optional<TContentCheck> CheckFarFile(TFarPlace& place, const std::string& name,
                                          std::string& error) {
  crypto_library::TSha256 hash;
  TContentCheck check;
  if (!place.Read(
          name, std::nullopt,
          [&](const char* data, size_t size) {
            // Counts the bytes as they are handed over, so the size matches exactly what was
            // hashed.
            check.size += size;
            return hash.Update(data, size);
          },
          error)) {
    // A read stopped by the hash gives no error text of its own, so one is filled in here.
    if (error.empty()) error = "the SHA-256 of " + name + " could not be computed";
    return std::nullopt;
  }
  check.sha256 = hash.HexDigest();
  return check;
}

std::optional<TFarArchiveHeader> ReadFarHeader(TFarPlace& place, const std::string& name) {
  std::string bytes, error;
  if (!place.Read(
          name, kHeaderBytes,
          [&](const char* data, size_t size) {
            bytes.append(data, size);
            // Returns false once 4096 bytes are collected, which makes Read report failure. That
            // case is accepted below because enough bytes are in hand. A shorter file that ends
            // normally is also accepted.
            return bytes.size() < kHeaderBytes;
          },
          error) &&
      bytes.size() < kHeaderBytes)
    return std::nullopt;
  TBytesSource source(bytes);
  TArchiveHeader h;
  // Any refusal by the header reader, including a header cut short by a small file, gives nullopt.
  if (ReadAcceptedHeader(source, h) != THeaderRefusal::None) return std::nullopt;
  TArchiveInfo info = ArchiveInfoOf(h);
  TFarArchiveHeader out;
  out.database = std::move(info.databaseName);
  out.dbType = info.dbType;
  out.date = info.date;
  return out;
}

std::optional<TDateTime> DateOfArchiveName(const std::string& name) {
  if (!IsTimestampedName(name, "bck", ".kbk")) return std::nullopt;
  // Relies on IsTimestampedName having checked the shape. The 19 characters after "bck" are
  // yyyy-mm-dd_hh_nn_ss, and the three underscores at 10, 13 and 16 become ' ', ':' and ':' to
  // give "yyyy-mm-dd hh:nn:ss".
  std::string text = name.substr(3, 19);  // yyyy-mm-dd_hh_nn_ss
  text[10] = ' ';
  text[13] = ':';
  text[16] = ':';
  return ParseDateTimeText(text);
}

std::optional<std::string> UnfinishedCopyOf(const std::string& fileName) {
  const size_t mark = fileName.rfind(kUnfinishedMark);
  const size_t markLength = std::char_traits<char>::length(kUnfinishedMark);
  // Mark 0 is refused because then there is no archive name before ".part-". The length test asks
  // for exactly eight characters after the mark.
  if (mark == std::string::npos || mark == 0 || fileName.size() != mark + markLength + kTailLength)
    return std::nullopt;
  for (size_t i = mark + markLength; i < fileName.size(); ++i)
    if (fileName[i] == '\0' || !std::strchr(kTailLetters, fileName[i])) return std::nullopt;
  return fileName.substr(0, mark);
}
