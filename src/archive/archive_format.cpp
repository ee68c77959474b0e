/*
 * Writes and reads the header of a .kbk archive field by field over the byte stream interfaces,
 * and builds the names of the files the jobs create. The writers run in layout order (start,
 * names, date, versions, password block) and each returns false on a failed write;
 * WriteArchiveHeader reports the first step that failed. The readers mirror them:
 * ReadAcceptedHeader rejects a wrong magic, kind or version before it reads further. Name bytes
 * become UTF-8 in different ways by header version, once for the restore and once for the
 * inspection.
 */
#include "archive/archive_format.h"

#include <bit>
#include <cstring>

#include "common/platform.h"
#include "common/unicode_text.h"
#include "i18n/locale_services.h"

namespace {

bool WriteByte(IByteSink& out, uint8_t b) { return out.Write(&b, 1); }

// A length byte, then that many bytes, so a stored name holds 0 to 255 bytes; a zero length needs
// no further read and leaves bytes empty.
bool ReadName(IByteSource& in, std::string& bytes) {
  uint8_t len = 0;
  if (!ReadExact(in, &len, 1)) return false;
  bytes.assign(len, '\0');
  return len == 0 || ReadExact(in, bytes.data(), len);
}

std::string Utf8Name(const std::string& bytes) {
  // find gives npos when there is no zero byte, and substr then keeps the whole string.
  return SanitizeUtf8(bytes.substr(0, bytes.find('\0')));
}

}  // namespace

bool WriteHeaderStart(IByteSink& out, TDbKind dbType) {
  // Any other kind returns before anything is written.
  if (dbType != TDbKind::SqlServer && dbType != TDbKind::Access) return false;
  const uint8_t start[5] = {
      static_cast<uint8_t>(kArchiveMagic[0]), static_cast<uint8_t>(kArchiveMagic[1]),
      static_cast<uint8_t>(kArchiveMagic[2]),
      static_cast<uint8_t>(dbType == TDbKind::Access ? kKindAccess : kKindSqlServer),
      kWrittenHeaderVersion};
  return out.Write(start, sizeof start);
}

bool WriteHeaderNames(IByteSink& out, const std::string& dbName, const std::string& company) {
  // Checked before any byte goes out, so a name that is too long leaves the sink untouched; the
  // limit of 255 is what lets each length fit in one byte.
  if (dbName.size() > kMaxNameBytes || company.size() > kMaxNameBytes) return false;
  return WriteByte(out, static_cast<uint8_t>(dbName.size())) &&
         out.Write(dbName.data(), dbName.size()) &&
         WriteByte(out, static_cast<uint8_t>(company.size())) &&
         out.Write(company.data(), company.size());
}

bool WriteHeaderDate(IByteSink& out, TDateTime date) {
  // The date's 8 bytes go out as they lie in memory; the assert stops a build where that would not
  // be little-endian.
  static_assert(sizeof(TDateTime) == 8 && std::endian::native == std::endian::little);
  uint8_t b[8];
  std::memcpy(b, &date, 8);
  return out.Write(b, 8);
}

TVersion HeaderBaseVersion(const std::string& baseVersionText) {
  TVersion v;
  TextToVersion(kAppVersionText, v);
  TextToVersion(baseVersionText, v);
  return v;
}

bool WriteHeaderVersions(IByteSink& out, const std::string& baseVersionText) {
  TVersion app;
  TextToVersion(kAppVersionText, app);
  const auto a = VersionToBytes(app);
  const auto b = VersionToBytes(HeaderBaseVersion(baseVersionText));
  return out.Write(a.data(), a.size()) && out.Write(b.data(), b.size());
}

bool WriteHeaderPasswordBlock(IByteSink& out, const TPasswordBlock& block) {
  return out.Write(block.data(), block.size());
}

// Stops at the first failing step; the bytes of earlier steps are already in the sink.
THeaderWriteStep WriteArchiveHeader(IByteSink& out, const TArchiveHeaderFields& h) {
  if (!WriteHeaderStart(out, h.dbType)) return THeaderWriteStep::Start;
  if (!WriteHeaderNames(out, h.dbName, h.companyName)) return THeaderWriteStep::Names;
  if (!WriteHeaderDate(out, h.date)) return THeaderWriteStep::Date;
  if (!WriteHeaderVersions(out, h.baseVersionText)) return THeaderWriteStep::Versions;
  if (!WriteHeaderPasswordBlock(out, h.passwordBlock)) return THeaderWriteStep::PasswordBlock;
  return THeaderWriteStep::None;
}

bool HasArchiveMagic(const TArchiveHeader& h) {
  // Checks only the three magic bytes; ReadAcceptedHeader checks the kind and version separately.
  return std::memcmp(h.magic.data(), kArchiveMagic, 3) == 0;
}

bool ReadHeaderStart(IByteSource& in, TArchiveHeader& h) {
  // Bytes 0 to 2 are the magic, byte 3 is the kind letter and byte 4 is the header version.
  uint8_t b[5];
  if (!ReadExact(in, b, sizeof b)) return false;
  std::memcpy(h.magic.data(), b, 3);
  h.kind = static_cast<char>(b[3]);
  h.version = b[4];
  return true;
}

bool ReadHeaderFields(IByteSource& in, TArchiveHeader& h) {
  // Checks only the upper bound, so version 0 is read with the version-1 layout.
  if (h.version > kNewestHeaderVersion) return false;
  h.dbNameBytes.clear();
  h.companyBytes.clear();
  if (h.version >= 2) {
    if (!ReadName(in, h.dbNameBytes) || !ReadName(in, h.companyBytes)) return false;
    // 5 start bytes + 2 length bytes + 24 fixed bytes + the 128-byte password block = 159, plus
    // the names; names of 6 and 1 bytes give 166. Version 1 has no length bytes: 157.
    h.headerLength = 159 + h.dbNameBytes.size() + h.companyBytes.size();
  } else {
    h.headerLength = kHeaderLengthV1;
  }
  // An 8-byte date copied raw, as WriteHeaderDate wrote it, then 8 bytes each for the application
  // version and the database version.
  uint8_t b[24];
  if (!ReadExact(in, b, sizeof b)) return false;
  std::memcpy(&h.date, b, 8);
  h.appVersion = VersionFromBytes(b + 8);
  h.baseVersion = VersionFromBytes(b + 16);
  return true;
}

bool ReadHeaderPasswordBlock(IByteSource& in, TArchiveHeader& h) {
  return ReadExact(in, h.passwordBlock.data(), h.passwordBlock.size());
}

THeaderRefusal ReadAcceptedHeader(IByteSource& in, TArchiveHeader& h) {
  // Fewer than 5 bytes is TooShort; the magic and kind are checked before the version, and the
  // remaining fields are read only once the version has a known layout.
  if (!ReadHeaderStart(in, h)) return THeaderRefusal::TooShort;
  if (!HasArchiveMagic(h) || (h.kind != kKindSqlServer && h.kind != kKindAccess))
    return THeaderRefusal::NotAnArchive;
  // Version 0 shares version 1's layout but was never written by a job that made archives.
  if (h.version < 1 || h.version > kNewestHeaderVersion) return THeaderRefusal::UnknownVersion;
  if (!ReadHeaderFields(in, h) || !ReadHeaderPasswordBlock(in, h))
    return THeaderRefusal::Incomplete;
  return THeaderRefusal::None;
}

std::string RestoreDatabaseName(const TArchiveHeader& h) {
  if (h.version < 2) return kOldHeaderDatabaseName;
  if (h.version == 2) return Latin1ToUtf8(h.dbNameBytes);
  return Utf8Name(h.dbNameBytes);
}

std::string InspectionName(uint8_t version, const std::string& bytes) {
  // Every version other than 2 takes the UTF-8 path.
  if (version != 2) return Utf8Name(bytes);
  // One byte per character, as a program built on the ANSI code page would show it.
  const int cp = SystemAnsiCodePage();
  // When SystemAnsiCodePage gives 0, the Latin-1 decoding is shown without the round trip.
  if (cp == 0) return Latin1ToUtf8(bytes);
  // The round trip from UTF-8 to the code page and back keeps only characters the code page holds.
  return AnsiToUtf8(Utf8ToAnsi(Latin1ToUtf8(bytes), cp), cp);
}

std::string DumpFileName(const std::string& timestamp) { return "bck" + timestamp + ".bak"; }

std::string ArchiveFileName(const std::string& timestamp) { return "bck" + timestamp + ".kbk"; }

std::string CompressedTempPath(const std::string& archivePath) { return archivePath + ".tmp"; }

std::string EncryptedTempPath(const std::string& archivePath) { return archivePath + ".tmp.enc"; }

std::string RestoreDumpPath(const std::string& workingFolder, const std::string& timestamp) {
  // Unlike the job names, it has the R prefix and is placed in the working folder.
  return IncludeTrailingPathDelimiter(workingFolder) + "Rbck" + timestamp + ".bak";
}

bool IsTimestampedName(const std::string& fileName, std::string_view prefix,
                       std::string_view suffix) {
  // '#' stands for one digit; every other character of the shape must match exactly.
  static constexpr std::string_view kShape = "####-##-##_##_##_##";
  // The length is checked first, so every index the loop uses lies inside fileName; for
  // IsRestoreDumpName it must be 4 + 19 + 4 = 27.
  if (fileName.size() != prefix.size() + kShape.size() + suffix.size() ||
      !fileName.starts_with(prefix) || !fileName.ends_with(suffix))
    return false;
  for (size_t i = 0; i < kShape.size(); ++i) {
    const char c = fileName[prefix.size() + i];
    const bool digit = c >= '0' && c <= '9';
    // Only digit-ness is tested, not value, so 99 in the month position passes.
    if (kShape[i] == '#' ? !digit : c != kShape[i]) return false;
  }
  return true;
}

bool IsRestoreDumpName(const std::string& fileName) {
  return IsTimestampedName(fileName, "Rbck", ".bak");
}
