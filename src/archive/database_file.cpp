#include "archive/database_file.h"

#include <optional>

#include "archive/file_stream.h"
#include "common/os/file_operations.h"
#include "common/replacing_file.h"

namespace {

// The new file is src itself, given the database file's name: nothing is copied. False, with
// nothing changed, when it cannot be linked there (another file system) or a later step fails.
bool ReplaceByLink(const std::string& src, const std::string& target) {
  TReplacingFile::TOptions options;
  options.throughLinks = true;
  options.linkFrom = src;
  TReplacingFile file(target, options);
  return file.Ok() && file.Commit();
}

TReplaceOutcome ReplaceByCopy(const std::string& src, uint64_t size, const std::string& target) {
  TFileStream in(src, TFileStream::Mode::ReadOwnFile);
  if (!in.IsOpen()) return TReplaceOutcome::Unchanged;
  TReplacingFile::TOptions options;
  options.throughLinks = true;
  options.inPlaceWhenFolderRefuses = true;
  TReplacingFile file(target, options);
  TFileStream out;
  if (!out.Adopt(file.NewHandle(), file.WritePath())) return TReplaceOutcome::Unchanged;
  bool ok = CopyBytes(in, out, size);
  ok = out.Close() && ok;
  if (ok && file.Commit()) return TReplaceOutcome::Replaced;
  return file.PartlyWritten() ? TReplaceOutcome::PartlyWritten : TReplaceOutcome::Unchanged;
}

}  // namespace

TReplaceOutcome ReplaceDatabaseFile(const std::string& src, const std::string& target,
                                    bool srcIsDisposable) {
  // A link that leads nowhere names no database file: nothing is made at its end.
  const file_system::TPathFacts facts = file_system::LookAt(target);
  if (facts.link && !file_system::IdentityOf(target)) return TReplaceOutcome::Unchanged;
  std::optional<uint64_t> size;
  {
    TFileStream in(src, TFileStream::Mode::ReadOwnFile);
    if (!in.IsOpen() || !(size = in.Size())) return TReplaceOutcome::Unchanged;
  }
  if (srcIsDisposable && ReplaceByLink(src, target)) return TReplaceOutcome::Replaced;
  return ReplaceByCopy(src, *size, target);
}
