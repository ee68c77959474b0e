/*
 * Reads an archive back without writing anything: checks the header, matches the deployment's pass
 * phrase against its password block, then decrypts and inflates the payload after the header into
 * a sink that only counts bytes. Each failure returns at once with an exit code and a message.
 * Each secret is wiped as soon as the next step holds what it needs.
 */
#include "archive_check.h"

#include "archive_commands.h"
#include "archive_format.h"
#include "cipher.h"
#include "codec.h"
#include "deployment_settings.h"
#include "file_stream.h"
#include "platform.h"

TArchiveCheck CheckArchivePayload(const std::string& path, IJobProgress* progress) {
  TArchiveCheck r;
  // Sets the code and the message, then returns a copy of r, so each early return carries both.
  auto fail = [&r](int code, std::string problem) {
    r.exitCode = code;
    r.problem = std::move(problem);
    return r;
  };
  TFileStream in;
  if (!in.Open(path, TFileStream::Mode::Read)) return fail(kExitUnreadable, in.LastError());
  TArchiveHeader h;
  if (!ReadHeaderStart(in, h) || !HasArchiveMagic(h) || h.version < 1 ||
      h.version > kNewestHeaderVersion || !ReadHeaderFields(in, h) ||
      !ReadHeaderPasswordBlock(in, h))
    return fail(kExitUnreadable, "the archive header cannot be read");
  const auto size = in.Size();
  // This also refuses a file shorter than its header, which would otherwise wrap the payload size
  // computed below.
  if (!size || *size < h.headerLength) return fail(kExitUnreadable, "cannot read the file size");
  std::string phrase = Deployment().ArchivePassPhrase;
  auto password = MatchArchivePassword(h.passwordBlock, phrase);
  SecureWipe(phrase);
  if (!password) return fail(kExitWrongPassword, "the pass phrase does not match the archive");
  TArchiveKey key = DeriveArchiveKey(*password);
  SecureWipe(*password);
  TCbcCipher cipher(key);
  SecureWipe(key.data(), key.size());
  if (!cipher.Ok()) return fail(kExitFailure, "the cipher could not be set up");
  const uint64_t payload = *size - h.headerLength;
  ReportStage(progress, TJobStage::Verify, payload);
  TWatchedSource watched(in, progress);
  TDecryptingSource plain(cipher, watched, payload);
  TNullSink sink;
  auto codec = MakeArchiveCodec();
  if (!codec->Decompress(plain, sink)) {
    // A stop is told apart first, then a read error of the file; only otherwise is the payload
    // blamed.
    if (watched.Stopped()) return fail(kExitFailure, "stopped");
    if (!in.LastError().empty()) return fail(kExitUnreadable, "read error: " + in.LastError());
    return fail(kExitDamagedPayload, "the payload is damaged (" + codec->LastError() + ")");
  }
  r.dumpBytes = sink.Written();
  return r;
}
