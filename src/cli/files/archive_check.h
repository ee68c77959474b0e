#pragma once
// Opening an archive at its payload and reading the payload back through the archive
// pipeline: what verify, extract and backup --verify share.

#include <cstdint>
#include <optional>
#include <string>

#include "archive/archive_inspection.h"
#include "archive/byte_stream.h"
#include "archive/cipher.h"
#include "archive/file_stream.h"
#include "archive/job_progress.h"

struct TArchiveCheck {
  int exitCode = 0;     // the krt-archive exit code: 0 sound, 3 unreadable, 4 password, 5 damaged
  std::string problem;  // what went wrong, naming the file; empty when sound
  uint64_t dumpBytes = 0;
};

// An archive positioned at its payload, with the key its password gives.
struct TOpenedArchive {
  TFileStream file;
  TArchiveKey key{};
  uint64_t payloadSize = 0;
  TOpenedArchive() = default;
  ~TOpenedArchive();
  TOpenedArchive(const TOpenedArchive&) = delete;
  TOpenedArchive& operator=(const TOpenedArchive&) = delete;
};

// Reads the header and matches the password (none or empty: the installation's pass phrase).
TArchiveCheck OpenArchive(const std::string& path, const std::optional<std::string>& password,
                          TOpenedArchive& archive);
// Decrypts and inflates the payload into sink, named sinkName in a problem.
TArchiveCheck UnpackArchive(const std::string& path, TOpenedArchive& archive, IByteSink& sink,
                            const std::string& sinkName, TJobStage stage, IJobProgress* progress);
// The whole archive read back, nothing written.
TArchiveCheck CheckArchivePayload(const std::string& path, IJobProgress* progress,
                                  const std::optional<std::string>& password = std::nullopt);

// Why a file whose header could not be taken is no archive to read: the system's reason when
// it cannot be opened, else that it is not an archive. Names the file first.
std::string NotAnArchiveText(const std::string& path, const TArchiveInspection& inspection);
