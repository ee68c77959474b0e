#include "db/freetds_conf.h"

#include <cstdlib>
#include <filesystem>
#include <random>

#include "common/os/file_operations.h"
#include "common/os/process.h"
#include "common/trace.h"
#include "db/db.h"

namespace {

constexpr const char* kVariable = "FREETDSCONF";

struct TReserved {
  std::string folder, file;
  std::string replaced;  // a value the user had set
};

std::string RandomTail() {
  std::random_device random;
  std::string tail;
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) tail += kDigits[random() % 16];
  return tail;
}

TReserved Reserve() {
  TReserved r;
  try {
    std::error_code ec;
    const auto temp = std::filesystem::temp_directory_path(ec);
    if (ec) return r;
    r.folder = (temp / ("krt-freetds-" + RandomTail())).string();
    r.file = r.folder + "/freetds.conf";
    if (const char* old = std::getenv(kVariable)) r.replaced = old;
    // Before main: no other thread reads the environment yet.
    os::PutEnvironmentVariable(kVariable, r.file);
  } catch (...) {
    r = {};  // no random source: no private sections, which Open reports when it needs one
  }
  return r;
}

const TReserved& Reserved() {
  static const TReserved reserved = Reserve();
  return reserved;
}

// Set before main, as the only moment the environment may change safely.
[[maybe_unused]] const bool kReservedAtStart = !Reserved().file.empty();

std::mutex& SectionMutex() {
  static std::mutex m;
  return m;
}

TDbError NoSection(const std::string& why) {
  return TDbError("Cannot give the FreeTDS driver its certificate settings: " + why, "HY000", 0);
}

}  // namespace

std::string TFreeTdsSection::FilePath() { return Reserved().file; }

TFreeTdsSection::TFreeTdsSection(const std::vector<std::string>& lines) : lock_(SectionMutex()) {
  const TReserved& r = Reserved();
  if (r.file.empty()) throw NoSection("no private file could be reserved at start");
  if (!r.replaced.empty())
    Trace("connection", std::string(kVariable) + "=" + r.replaced +
                            " is not read: KRT gives FreeTDS a file of its own");
  // A folder at the name was not made by this process (each use removes it): never use it.
  if (!file_system::MakePrivateFolder(r.folder))
    throw NoSection(r.folder + ": " + file_system::LastErrorText());
  folder_ = r.folder;
  std::string text;
  text.append("[").append(kName).append("]\n");
  for (const std::string& line : lines) text.append("\t").append(line).append("\n");
  const file_system::TNativeFile f =
      file_system::CreateExclusive(r.file, file_system::TNewFileAccess::OwnerOnly);
  if (f == file_system::kNoFile) {
    const std::string why = file_system::LastErrorText();
    file_system::RemoveEmptyFolder(folder_);
    throw NoSection(r.file + ": " + why);
  }
  file_ = r.file;
  const bool written = file_system::WriteAll(f, text.data(), text.size());
  const bool closed = file_system::CloseFile(f);
  if (!written || !closed) {
    const std::string why = file_system::LastErrorText();
    file_system::RemoveName(file_);
    file_system::RemoveEmptyFolder(folder_);
    throw NoSection(r.file + ": " + why);
  }
}

TFreeTdsSection::~TFreeTdsSection() {
  if (!file_.empty()) file_system::RemoveName(file_);
  if (!folder_.empty()) file_system::RemoveEmptyFolder(folder_);
}
