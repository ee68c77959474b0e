#include "common/replacing_file.h"

#include <optional>

using namespace file_system;

namespace {
// The temporary's name: the target's, then this and a random tail.
constexpr const char* kTemporaryMark = ".part-";
}  // namespace

TReplacingFile::TReplacingFile(const std::string& target, const TOptions& options)
    : target_(target), keepExisting_(options.keepExisting) {
  if (options.throughLinks) {
    const auto end = FollowLinks(target);
    if (!end) {
      Fail();
      return;
    }
    target_ = *end;
  }
  const TPathFacts facts = LookAt(target_);
  if (keepExisting_ && facts.exists) {
    error_ = "a file of that name exists";
    return;
  }
  if (HoldsNoRegularFile(target_)) {
    error_ = kTargetInTheWay;
    return;
  }
  if (!CreateBeside(options, facts.exists)) return;
  // A file that is replaced keeps what makes it that file; a link replaced by a file does not
  // pass on the mode or owner of what it named.
  std::optional<TFileIdentity> identity;
  if (options.access == TNewFileAccess::Usual && facts.regular) identity = IdentityOf(target_);
  if (!inPlace_ && !(identity ? SetIdentity(file_, *identity) : SetAccess(file_, options.access))) {
    Fail();
    Discard();
  }
}

bool TReplacingFile::CreateBeside(const TOptions& options, bool targetExists) {
  const std::string prefix = target_ + kTemporaryMark;
  if (!options.linkFrom.empty()) {
    if (!LinkExclusiveRandom(options.linkFrom, prefix, writePath_)) {
      writePath_.clear();
      return Fail();
    }
    file_ = OpenExistingForWriting(writePath_);
    if (file_ == kNoFile) {
      Fail();
      RemoveName(writePath_);
      writePath_.clear();
      return false;
    }
    return true;
  }
  file_ = CreateExclusiveRandom(prefix, TNewFileAccess::OwnerOnly, writePath_);
  if (file_ != kNoFile) return true;
  const bool refused = LastErrorIsFolderRefusal();
  Fail();
  writePath_.clear();
  if (!refused || !targetExists || !options.inPlaceWhenFolderRefuses) return false;
  file_ = OpenExistingForWriting(target_);
  if (file_ == kNoFile) return Fail();
  error_.clear();
  writePath_ = target_;
  inPlace_ = true;
  return true;
}

TReplacingFile::~TReplacingFile() {
  if (!committed_) Discard();
}

bool TReplacingFile::Fail() {
  error_ = LastErrorText();
  return false;
}

void TReplacingFile::Discard() {
  if (file_ != kNoFile) {
    CloseFile(file_);
    file_ = kNoFile;
  }
  if (!inPlace_ && !writePath_.empty()) RemoveName(writePath_);
}

TNativeFile TReplacingFile::NewHandle() const { return Ok() ? Duplicate(file_) : kNoFile; }

bool TReplacingFile::Write(const void* data, size_t size) {
  if (!Ok()) return false;
  return WriteAll(file_, data, size) || Fail();
}

bool TReplacingFile::PartlyWritten() const {
  if (!inPlace_ || committed_) return false;
  if (file_ == kNoFile) return partlyWritten_;
  const auto at = Position(file_);
  return !at || *at > 0;
}

bool TReplacingFile::Commit() {
  if (!Ok()) return false;
  if (inPlace_) {
    const auto end = Position(file_);
    partlyWritten_ = !end || *end > 0;
    bool ok = (end && Truncate(file_, *end) && SyncFile(file_)) || Fail();
    ok = (CloseFile(file_) || Fail()) && ok;
    file_ = kNoFile;
    committed_ = ok;
    return ok;
  }
  bool ok = SyncFile(file_) || Fail();
  ok = (CloseFile(file_) || Fail()) && ok;
  file_ = kNoFile;
  if (ok && !keepExisting_ && HoldsNoRegularFile(target_)) {
    // Looked at again: something may have taken the name since the file was begun.
    error_ = kTargetInTheWay;
    ok = false;
  }
  if (ok)
    ok = (keepExisting_ ? PublishWithoutReplacing(writePath_, target_)
                        : ReplaceFile(writePath_, target_)) ||
         Fail();
  // On failure the temporary stays until the object goes: a caller may still read what it holds.
  if (!ok) return false;
  committed_ = true;
  // The new name survives a power cut; the file is whole under one name or the other anyway.
  SyncFolderOf(target_);
  return true;
}
