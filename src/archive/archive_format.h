#pragma once
// The byte layout of a .kbk archive: header, 128-byte password block, encrypted zlib payload
// to the end of the file. Numbers are little-endian.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "archive/byte_stream.h"
#include "archive/datetime.h"
#include "archive/password_block.h"
#include "archive/version.h"
#include "common/db_kind.h"

inline constexpr char kArchiveMagic[3] = {'K', 'V', 'B'};
inline constexpr char kKindSqlServer = 'F';
inline constexpr char kKindAccess = 'A';
inline constexpr uint8_t kWrittenHeaderVersion = 3;
inline constexpr uint8_t kNewestHeaderVersion = 3;
inline constexpr uint64_t kHeaderLengthV1 = 157;
inline constexpr size_t kMaxNameBytes = 255;
inline constexpr const char* kAppVersionText = "255.3.0.0";
// Headers of versions 0 and 1 carry no names.
inline constexpr const char* kOldHeaderDatabaseName = "vindle";
inline constexpr const char* kOldHeaderCompanyName = "-";
// What the backup job writes as the company.
inline constexpr const char* kJobCompanyName = "-";

// A header as read back.
struct TArchiveInfo {
  TDateTime date = 0;
  TVersion baseVersion;  // second version field: the product database
  TVersion appVersion;   // first version field: the writing program
  TDbKind dbType{};      // 0 until a header was read
  std::string databaseName;
  std::string companyName;
};

// ---- Writing (one pass, field after field) ----

struct TArchiveHeaderFields {
  TDbKind dbType = TDbKind::SqlServer;
  std::string dbName;                         // UTF-8
  std::string companyName = kJobCompanyName;  // UTF-8
  TDateTime date = 0;
  std::string baseVersionText;  // the product database's version text
  TPasswordBlock passwordBlock{};
};

// The part of the header that failed, so the backup job can report its own code for each.
enum class THeaderWriteStep { None, Start, Names, Date, Versions, PasswordBlock };

// Magic, kind letter and version byte; false for a database kind other than 1 or 2.
bool WriteHeaderStart(IByteSink& out, TDbKind dbType);
// Length byte and UTF-8 bytes of each name; false (nothing written) when a name is longer than
// 255 bytes: cutting it would restore into a different database.
bool WriteHeaderNames(IByteSink& out, const std::string& dbName, const std::string& company);
bool WriteHeaderDate(IByteSink& out, TDateTime date);
// The application version, then the database version: baseVersionText read over a copy of the
// application version, so a text that is not four numbers repeats it in whole or in part.
bool WriteHeaderVersions(IByteSink& out, const std::string& baseVersionText);
bool WriteHeaderPasswordBlock(IByteSink& out, const TPasswordBlock& block);
// All of the above in order; None when the whole header was written.
THeaderWriteStep WriteArchiveHeader(IByteSink& out, const TArchiveHeaderFields& h);

// The database version field a base version text gives.
TVersion HeaderBaseVersion(const std::string& baseVersionText);

// ---- Reading (exact reads: a file that ends inside the header is a read failure) ----

struct TArchiveHeader {
  std::array<char, 3> magic{};
  char kind = 0;
  uint8_t version = 0;
  std::string dbNameBytes;   // as stored (versions 2 and 3)
  std::string companyBytes;  // as stored (versions 2 and 3)
  TDateTime date = 0;
  TVersion appVersion;
  TVersion baseVersion;
  TPasswordBlock passwordBlock{};
  uint64_t headerLength = 0;  // offset of the payload, known after ReadHeaderFields
};

bool HasArchiveMagic(const TArchiveHeader& h);
// The first 5 bytes.
bool ReadHeaderStart(IByteSource& in, TArchiveHeader& h);
// Names (versions 2 and 3), date and both versions. The version must be 0 to 3.
bool ReadHeaderFields(IByteSource& in, TArchiveHeader& h);
bool ReadHeaderPasswordBlock(IByteSource& in, TArchiveHeader& h);

// Why a header is not one of an archive the readers take.
enum class THeaderRefusal {
  None,
  TooShort,        // the file ends before the kind and version bytes
  NotAnArchive,    // no "KVB", or a kind letter of neither kind
  UnknownVersion,  // a header version other than 1 to 3
  Incomplete,      // the file ends (or a read fails) inside the names, fields or password block
};

// The one test of "an archive header we accept", made by every reader of archives (inspect,
// verify, extract, restore, retention, status and the window's list): reads the whole header
// into h, the start first, so a wrong start or version is told before anything after it is read.
THeaderRefusal ReadAcceptedHeader(IByteSource& in, TArchiveHeader& h);

// The database name as the restore uses it: "vindle" for versions 0 and 1, one byte per
// character for version 2, UTF-8 for version 3 (cut at a zero byte; an invalid sequence reads
// as U+FFFD).
std::string RestoreDatabaseName(const TArchiveHeader& h);
// A name field as the inspection shows it: version 2 bytes are ISO 8859-1 passed through the
// system ANSI code page ('?' for a character it lacks); version 3 as above.
std::string InspectionName(uint8_t version, const std::string& bytes);

// ---- Names of the files the jobs create ----

std::string DumpFileName(const std::string& timestamp);          // "bck" + ts + ".bak"
std::string ArchiveFileName(const std::string& timestamp);       // "bck" + ts + ".kbk"
std::string CompressedTempPath(const std::string& archivePath);  // + ".tmp"
std::string EncryptedTempPath(const std::string& archivePath);   // + ".tmp.enc"
std::string RestoreDumpPath(const std::string& workingFolder, const std::string& timestamp);
// prefix + a timestamp's shape (yyyy-mm-dd_hh_nn_ss) + suffix, as the names above are made.
bool IsTimestampedName(const std::string& fileName, std::string_view prefix,
                       std::string_view suffix);
// "Rbck" + a timestamp's shape + ".bak": the name a restore gives its dump.
bool IsRestoreDumpName(const std::string& fileName);
inline constexpr const char* kArchivePattern = "*.kbk";
