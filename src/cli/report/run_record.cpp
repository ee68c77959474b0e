#include "cli/report/run_record.h"

#include <cstdlib>
#include <sstream>

#include "common/os/file_operations.h"
#include "common/os/user_folders.h"
#include "common/small_file.h"

namespace fsys = file_system;

namespace {

std::string Errno(const std::string& what) { return what + ": " + fsys::LastErrorText(); }

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// Creates folder and any missing parent, each owner-only.
std::optional<std::string> MakeFolders(const std::string& folder) {
  for (size_t at = 1; at <= folder.size(); ++at) {
    if (at < folder.size() && folder[at] != '/') continue;
    const std::string part = folder.substr(0, at);
    if (!fsys::MakePrivateFolder(part) && !fsys::LastErrorIsNameTaken())
      return Errno("cannot create " + part);
  }
  const fsys::TPathFacts facts = fsys::LookThrough(folder);
  if (!facts.exists) return Errno(folder);
  if (!facts.folder) return folder + " is not a folder";
  return std::nullopt;
}

// The record opened for appending, checked to be a file of this user and owner-only.
fsys::TNativeFile OpenRecord(const std::string& path, std::string& error) {
  const fsys::TNativeFile file =
      fsys::OpenForAppending(path, fsys::TLinks::Refuse, fsys::TNewFileAccess::OwnerOnly);
  if (file == fsys::kNoFile) {
    error = Errno("cannot open " + path);
    return fsys::kNoFile;
  }
  const fsys::TPathFacts facts = fsys::LookAt(file);
  if (!facts.regular || !facts.ownedByThisUser) {
    error = path + " is not a regular file of this user";
    fsys::CloseFile(file);
    return fsys::kNoFile;
  }
  if ((facts.permissions & 077) != 0) fsys::SetAccess(file, fsys::TNewFileAccess::OwnerOnly);
  return file;
}

class TRecordFile {
 public:
  explicit TRecordFile(fsys::TNativeFile file) : file_(file) {}
  ~TRecordFile() { Reset(fsys::kNoFile); }
  TRecordFile(const TRecordFile&) = delete;
  TRecordFile& operator=(const TRecordFile&) = delete;
  fsys::TNativeFile Get() const { return file_; }
  void Reset(fsys::TNativeFile file) {
    if (file_ != fsys::kNoFile) fsys::CloseFile(file_);
    file_ = file;
  }

 private:
  fsys::TNativeFile file_;
};

bool SameFile(fsys::TNativeFile file, const std::string& path) {
  const fsys::TPathFacts open = fsys::LookAt(file), named = fsys::LookAt(path);
  return open.exists && named.exists && open.key == named.key;
}

// The record's limit and the last line written past it, with room to spare; a larger file is
// no record this program wrote.
constexpr size_t kMaxRecordBytes = 4 * kRunRecordLimit;

void ReadLines(const std::string& path, std::vector<TJsonFields>& out, std::string* error) {
  const TSmallFileRead file = ReadSmallFile(path, kMaxRecordBytes, TFileTrust::AnyOwner);
  if (!file.text) {
    if (error && error->empty() && !file.refusal.empty()) *error = file.refusal;
    return;
  }
  std::istringstream lines(*file.text);
  std::string line;
  while (std::getline(lines, line))
    if (auto fields = ParseJsonObject(line)) out.push_back(std::move(*fields));
}

}  // namespace

std::optional<std::string> StateFolder(const std::optional<std::string>& option) {
  if (option && !option->empty()) return *option;
  // systemd may list several folders, separated by colons; ours is the first.
  const std::string systemd = Env("STATE_DIRECTORY");
  if (!systemd.empty()) return systemd.substr(0, systemd.find(':'));
  std::string folder = os::ProgramStateFolder();
  if (folder.empty()) return std::nullopt;
  return folder;
}

namespace {

// The reason when the line could not be appended, or (written set) what went wrong besides.
std::optional<std::string> AppendLine(const std::string& folder, const std::string& line,
                                      uint64_t limit, bool& written) {
  if (const auto problem = MakeFolders(folder)) return problem;
  const std::string path = folder + "/" + kRunRecordName;
  std::string error;
  TRecordFile file(OpenRecord(path, error));
  if (file.Get() == fsys::kNoFile) return error;
  // Runs of several databases may end at once; one of them at a time turns the file over.
  for (int tries = 0; tries < 3; ++tries) {
    if (!fsys::Lock(file.Get())) return Errno("cannot lock " + path);
    if (SameFile(file.Get(), path)) break;
    // Another run turned the file over while this one waited.
    file.Reset(OpenRecord(path, error));
    if (file.Get() == fsys::kNoFile) return error;
  }
  const fsys::TPathFacts facts = fsys::LookAt(file.Get());
  if (!facts.exists) return Errno(path);
  // A record that cannot be turned over (something not ours at runs.jsonl.1) grows past its
  // limit rather than lose the runs; the run says so.
  std::optional<std::string> notTurnedOver;
  if (facts.size + line.size() + 1 > limit && facts.size > 0) {
    if (fsys::ReplaceFile(path, path + ".1")) {
      file.Reset(OpenRecord(path, error));
      if (file.Get() == fsys::kNoFile) return error;
      if (!fsys::Lock(file.Get())) return Errno("cannot lock " + path);
    } else {
      notTurnedOver = Errno("the run record " + path + " could not be turned over") +
                      "; it grows past its limit until " + path + ".1 can be replaced";
    }
  }
  const std::string text = line + "\n";
  // One write, so lines of runs ending together never interleave.
  if (!fsys::WriteAll(file.Get(), text.data(), text.size())) return Errno("cannot write " + path);
  if (!fsys::SyncData(file.Get())) return Errno("cannot write " + path);
  written = true;
  return notTurnedOver;
}

}  // namespace

std::optional<std::string> AppendRunRecord(const std::string& folder, const std::string& line,
                                           uint64_t limit) {
  bool written = false;
  const auto problem = AppendLine(folder, line, limit, written);
  if (!problem || written) return problem;
  return "no run record was written: " + *problem;
}

std::vector<TJsonFields> ReadRunRecord(const std::string& folder, std::string* error) {
  std::vector<TJsonFields> out;
  const std::string path = folder + "/" + kRunRecordName;
  ReadLines(path + ".1", out, error);
  ReadLines(path, out, error);
  return out;
}
