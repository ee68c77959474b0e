#pragma once
// A place away from the archive folder that holds a second copy of its archives: a folder (local,
// a mounted share, a UNC path) or `rclone:REMOTE:PATH`, any remote the administrator configured
// for rclone, which runs as a program with its own configuration (KRT keeps no credentials).
// backup writes there, status looks there, restore reads from there.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/datetime.h"
#include "common/db_kind.h"

inline constexpr const char* kRclonePrefix = "rclone:";

struct TFarFile {
  std::string name;
  uint64_t size = 0;
};

// Takes the bytes read from a place; false stops the read.
using TByteTaker = std::function<bool(const char* data, size_t size)>;

class TFarPlace {
 public:
  // The place a --copy-to or --from text names.
  static std::unique_ptr<TFarPlace> For(const std::string& text);
  virtual ~TFarPlace() = default;

  // As the administrator wrote it: the place's name in messages, the record and the metrics.
  const std::string& Text() const { return text_; }
  // The regular files directly in the place; nullopt, with the reason, when it cannot be read.
  // A place that does not exist yet holds nothing.
  virtual std::optional<std::vector<TFarFile>> List(std::string& error) = 0;
  // Copies the local file to name through a temporary name that is renamed once the copy is
  // whole; never replaces a file of that name. On failure its temporary is removed where it can
  // be, and error says why.
  virtual bool Put(const std::string& localPath, const std::string& name, std::string& error) = 0;
  // Hands the bytes of name to take, from the start: all of them, or about the first limit
  // bytes when limit is set.
  virtual bool Read(const std::string& name, std::optional<uint64_t> limit, const TByteTaker& take,
                    std::string& error) = 0;
  virtual bool Remove(const std::string& name, std::string& error) = 0;

 protected:
  explicit TFarPlace(std::string text) : text_(std::move(text)) {}

 private:
  std::string text_;
};

// Size and SHA-256 of what a read hands over.
struct TContentCheck {
  uint64_t size = 0;
  std::string sha256;  // empty when not known
};
std::optional<TContentCheck> CheckLocalFile(const std::string& path, std::string& error);
std::optional<TContentCheck> CheckFarFile(TFarPlace& place, const std::string& name,
                                          std::string& error);

// The database and kind the header of a far archive names, read from its first bytes; nullopt
// when it does not read as an archive.
struct TFarArchiveHeader {
  std::string database;
  TDbKind dbType = TDbKind::SqlServer;
  TDateTime date = 0;
};
std::optional<TFarArchiveHeader> ReadFarHeader(TFarPlace& place, const std::string& name);

// The name a copy is written under at a place until it is whole: the archive's name, ".part-"
// and a random tail of eight letters and digits (the replacing file's shape, which folder places
// get from it). The archive whose unfinished copy a file of that exact shape is; nullopt for any
// other name (a user's "x.kbk.part", a tail of another length or with other characters).
std::optional<std::string> UnfinishedCopyOf(const std::string& fileName);

// The date a backup's archive name carries (bck<yyyy-mm-dd_hh_nn_ss>.kbk), local time as in the
// header; nullopt for any other name.
std::optional<TDateTime> DateOfArchiveName(const std::string& name);
