/*
 * Pairs a TReplacingFile, which holds the temporary beside the final path, with a TFileStream
 * adopted on that temporary's handle. Commit closes the stream first and only then lets the
 * replacing file put the temporary in place, so the file is complete when it is renamed.
 */
#include "cli/base/output_file.h"

namespace {

TReplacingFile::TOptions OptionsFor(TOutputFile::Access access) {
  TReplacingFile::TOptions options;
  options.access = access == TOutputFile::Access::OwnerOnly ? file_system::TNewFileAccess::OwnerOnly
                                                            : file_system::TNewFileAccess::Usual;
  return options;
}

}  // namespace

TOutputFile::TOutputFile(std::string finalPath, Access access)
    : file_(finalPath, OptionsFor(access)) {
  if (!file_.Ok()) {
    error_ = file_.Error();
    return;
  }
  // A failure here is kept in error_. Ok() then reports false because the stream never opened.
  if (!stream_.Adopt(file_.NewHandle(), file_.WritePath())) error_ = stream_.LastError();
}

TOutputFile::~TOutputFile() { stream_.Close(); }

bool TOutputFile::Commit() {
  // A stream that never opened has nothing to commit.
  if (!stream_.IsOpen()) return false;
  if (!stream_.Close()) {
    error_ = stream_.LastError();
    return false;
  }
  if (!file_.Commit()) {
    error_ = file_.Error();
    return false;
  }
  return true;
}
