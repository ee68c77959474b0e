/*
 * Opens an archive in two steps that must run in order. OpenArchive reads and accepts the header
 * and records the payload size. It matches the given or installation password against the header's
 * password block and derives the key into a TOpenedArchive, leaving the stream at the payload.
 * UnpackArchive then decrypts and inflates the payload from there into a sink, mapping the failed
 * pipeline stage to an exit code. CheckArchivePayload chains both with a sink that discards, so
 * nothing is written. Every result is a TArchiveCheck whose message names the file.
 */
#include "cli/files/archive_check.h"

#include <exception>

#include "archive/archive_format.h"
#include "archive/archive_pipeline.h"
#include "archive/password_block.h"
#include "cli/files/file_commands.h"
#include "common/deployment_settings.h"
#include "common/platform.h"

namespace {

// Builds a failing result. A default TArchiveCheck, with code 0 and no problem, means success.
TArchiveCheck Problem(int exitCode, std::string problem) {
  TArchiveCheck r;
  r.exitCode = exitCode;
  r.problem = std::move(problem);
  return r;
}

}  // namespace

// Wipes the key whenever the opened archive goes out of scope, whichever way the caller returns.
TOpenedArchive::~TOpenedArchive() { SecureWipe(key.data(), key.size()); }

TArchiveCheck OpenArchive(const std::string& path, const std::optional<std::string>& password,
                          TOpenedArchive& archive) {
  TFileStream& in = archive.file;
  if (!in.Open(path, TFileStream::Mode::Read))
    return Problem(kExitUnreadable, path + ": cannot open: " + in.LastError());
  TArchiveHeader h;
  switch (ReadAcceptedHeader(in, h)) {
    case THeaderRefusal::None:
      break;
    case THeaderRefusal::TooShort:
      return Problem(kExitUnreadable, path + ": too short for an archive header");
    case THeaderRefusal::NotAnArchive:
      return Problem(kExitUnreadable, path + ": not an archive");
    case THeaderRefusal::UnknownVersion:
      return Problem(kExitUnreadable,
                     path + ": unsupported header version " + std::to_string(int{h.version}));
    case THeaderRefusal::Incomplete:
      return Problem(kExitUnreadable, path + ": the archive header is incomplete");
  }
  const auto size = in.Size();
  // Guards the subtraction below. A 100-byte file claiming a 128-byte header would otherwise wrap
  // to a huge payload size.
  if (!size || *size < h.headerLength)
    return Problem(kExitUnreadable, path + ": cannot read the file size");
  // The payload is everything after the header. A 10,000-byte file with a 128-byte header leaves
  // 9,872 bytes.
  archive.payloadSize = *size - h.headerLength;

  std::string entered;
  // An empty password counts as none given, and the installation's pass phrase is used.
  if (password && !password->empty()) {
    entered = *password;
  } else {
    try {
      entered = Deployment().ArchivePassPhrase;
    } catch (const std::exception& e) {
      return Problem(kExitFailure, std::string("cannot read the deployment settings: ") + e.what());
    }
  }
  std::optional<std::string> archivePassword = MatchArchivePassword(h.passwordBlock, entered);
  // The entered copy is wiped as soon as the match is done, before any return.
  SecureWipe(entered);
  if (!archivePassword)
    return Problem(kExitWrongPassword, path + ": the password does not match this archive");
  try {
    // Derivation may throw. The matched password is wiped on both the throwing and the normal
    // path.
    archive.key = DeriveArchiveKey(*archivePassword);
  } catch (const std::exception& e) {
    SecureWipe(*archivePassword);
    return Problem(kExitFailure, std::string("the archive key cannot be derived: ") + e.what());
  }
  SecureWipe(*archivePassword);
  return {};
}

TArchiveCheck UnpackArchive(const std::string& path, TOpenedArchive& archive, IByteSink& sink,
                            const std::string& sinkName, TJobStage stage, IJobProgress* progress) {
  TCbcCipher cipher(archive.key);
  if (!cipher.Ok()) return Problem(kExitFailure, "the cipher could not be set up");
  // Progress is measured against the payload size, which is what TWatchedSource reads.
  ReportStage(progress, stage, archive.payloadSize);
  TWatchedSource watched(archive.file, progress);
  const TPipelineResult pass = UnpackPayload(watched, archive.payloadSize, cipher, sink);
  if (progress) progress->Done();
  if (pass.Ok()) {
    TArchiveCheck r;
    r.dumpBytes = pass.bytesWritten;
    return r;
  }
  // A stop is checked before the stage, so a read cut short on request is not blamed on the
  // archive.
  if (watched.Stopped()) return Problem(kExitFailure, path + ": stopped on request");
  switch (*pass.failedStage) {
    case TPipelineStage::Read:
      // A read failure is the archive's fault (exit 3). A write failure names the sink (exit 1). A
      // payload that does not inflate is damage (exit 5).
      return Problem(kExitUnreadable, path + ": read error: " + pass.reason);
    case TPipelineStage::Write:
      return Problem(kExitFailure, sinkName + ": write error: " + pass.reason);
    case TPipelineStage::Inflate:
      return Problem(kExitDamagedPayload, path + ": the payload is damaged (" + pass.reason + ")");
    default:
      return Problem(kExitFailure, pass.Detail());
  }
}

TArchiveCheck CheckArchivePayload(const std::string& path, IJobProgress* progress,
                                  const std::optional<std::string>& password) {
  TOpenedArchive archive;
  TArchiveCheck r = OpenArchive(path, password, archive);
  if (r.exitCode != kExitOk) return r;
  TNullSink sink;
  // The sink name only appears in a write error.
  return UnpackArchive(path, archive, sink, "(nothing)", TJobStage::Verify, progress);
}

std::string NotAnArchiveText(const std::string& path, const TArchiveInspection& inspection) {
  // An unopenable file gets the system's reason. An opened one was refused by its header.
  if (!inspection.opened) return path + ": cannot open: " + inspection.reason;
  return path + ": not an archive";
}
