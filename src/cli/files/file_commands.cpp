/*
 * Implements inspect, verify, extract and pack, and RunCli, which parses the command line, checks
 * each command's arguments and options, and calls one command. Each command prints problems to
 * io.err after "krt-archive: " and returns a TExitCode. verify and extract go through OpenArchive
 * and UnpackArchive. pack writes a header and packs a dump through the pipeline into a
 * TOutputFile, committed only when every step succeeded. The password from --password lives in one
 * TOptionalSecret that is wiped when RunCli returns.
 */
#include "cli/files/file_commands.h"

#include <cmath>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "archive/archive_format.h"
#include "archive/archive_inspection.h"
#include "archive/archive_pipeline.h"
#include "archive/cipher.h"
#include "archive/file_stream.h"
#include "cli/base/cli_options.h"
#include "cli/base/command_table.h"
#include "cli/base/console_progress.h"
#include "cli/base/output_file.h"
#include "cli/files/archive_check.h"
#include "common/deployment_settings.h"
#include "common/os/stop_requests.h"
#include "common/platform.h"
#include "common/unicode_text.h"

namespace {

// The exit codes listed here are the TExitCode values 0 to 5 that these commands return.
const char* const kUsage =
    "Usage:\n"
    "  krt-archive inspect FILE\n"
    "  krt-archive verify FILE [--password P]\n"
    "  krt-archive extract FILE DUMP [--password P]\n"
    "  krt-archive pack DUMP ARCHIVE --database NAME [--kind sqlserver|access]\n"
    "                   [--db-version X.Y.Z.W] [--date \"yyyy-mm-dd hh:nn:ss\"]\n"
    "  krt-archive --help\n"
    "  krt-archive --version\n"
    "  krt-archive backup|restore|test-restore|status ...   (see krt-archive COMMAND --help)\n"
    "\n"
    "inspect  prints the archive header, one \"key: value\" per line.\n"
    "verify   checks the password, decrypts and inflates the payload without writing it.\n"
    "extract  writes the database dump held by the archive to DUMP.\n"
    "pack     makes an archive of an existing dump, as a backup does.\n"
    "--version prints the versions of the program and its libraries and which deployment\n"
    "         file is used.\n"
    "\n"
    "Without --password (or with an empty one) the archive pass phrase of the installation\n"
    "is used. A password on the command line is visible to other users of this computer.\n"
    "verify, extract and pack show a progress line on a terminal; --quiet leaves it out.\n"
    "\n"
    "Exit codes: 0 success, 1 output or settings failure, 2 usage error, 3 file missing,\n"
    "unreadable or not an archive, 4 wrong password, 5 damaged payload.\n";

// The same for a secret that may not have been given.
struct TOptionalSecret {
  std::optional<std::string> value;
  // The secret is wiped on every return from the function that holds it.
  ~TOptionalSecret() {
    if (value) SecureWipe(*value);
  }
};

// Deployment values, or a message.
const TDeploymentSettings* LoadDeployment(TCliOutput io) {
  // Deployment() may throw. The message is printed here and null tells the caller to return
  // kExitFailure.
  try {
    return &Deployment();
  } catch (const std::exception& e) {
    io.err << "krt-archive: cannot read the deployment settings: " << e.what() << "\n";
    return nullptr;
  }
}

// Prints a problem the way every command does.
int Report(const TArchiveCheck& check, TCliOutput io) {
  // Success prints nothing. Returning the code lets callers write "if (const int rc = Report(...))
  // return rc".
  if (check.exitCode != kExitOk) io.err << "krt-archive: " << check.problem << "\n";
  return check.exitCode;
}

// One line per key: control characters in a name would break the "key: value" form.
std::string LineSafe(std::string s) {
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return s;
}

std::string DateField(TDateTime d) {
  // Days of the years 0001 to 9999; anything else is not a date a backup wrote.
  if (!std::isfinite(d) || d < -693593.0 || d >= 2958466.0) return "invalid";
  return DateTimeText(d);
}

// Four decimal numbers of 0 to 65535.
bool StrictVersionText(const std::string& text) {
  int parts = 0;
  size_t start = 0;
  for (;;) {
    const size_t dot = text.find('.', start);
    // When no dot is left, dot - start wraps to a huge count and substr takes the rest of the
    // text.
    const std::string part = text.substr(start, dot - start);
    // The length limit comes before stoul, so stoul never sees a number too long for it and never
    // throws. The digit check also refuses the signs and spaces that stoul would accept.
    if (part.empty() || part.size() > 5 ||
        part.find_first_not_of("0123456789") != std::string::npos || std::stoul(part) > 65535)
      return false;
    ++parts;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return parts == 4;
}

// A stop request came while the command ran: what the cut-short read saw says nothing of the
// archive, and no output is put in place, however far it got. The temporary goes with the
// output as the command returns; the process then ends by the request.
bool StoppedOnRequest() { return stop_requests::Requested(); }

int Usage(TCliOutput io, const std::string& problem) {
  // The problem comes first, then the whole usage text, and the exit code is always 2.
  io.err << "krt-archive: " << problem << "\n\n" << kUsage;
  return kExitUsage;
}

}  // namespace

int InspectCommand(const std::string& file, TCliOutput io) {
  const TArchiveInspection archive = InspectArchive(file);
  // Covers both a file that cannot be opened and one whose header is refused, as exit 3.
  if (!archive.Accepted()) {
    io.err << "krt-archive: " << NotAnArchiveText(file, archive) << "\n";
    return kExitUnreadable;
  }
  const TArchiveInfo& fi = archive.info;
  const TArchiveHeader& raw = archive.header;
  // Any kind other than Access prints as sqlserver.
  io.out << "kind: " << (fi.dbType == TDbKind::Access ? "access" : "sqlserver") << "\n"
         << "header_version: " << int{raw.version} << "\n"
         << "database: " << LineSafe(fi.databaseName) << "\n"
         << "company: " << LineSafe(fi.companyName) << "\n"
         << "date: " << DateField(fi.date) << "\n"
         << "app_version: " << VersionToText(fi.appVersion) << "\n"
         << "base_version: " << VersionToText(fi.baseVersion) << "\n";
  return kExitOk;
}

int VerifyCommand(const std::string& file, const std::optional<std::string>& password,
                  TCliOutput io) {
  const TArchiveCheck check = CheckArchivePayload(file, io.progress, password);
  // Checked before the result is printed, so an interrupted run is reported neither sound nor
  // damaged.
  if (StoppedOnRequest()) return kExitFailure;
  if (check.exitCode == kExitOk)
    io.out << file << ": sound, " << check.dumpBytes << " bytes of dump\n";
  return Report(check, io);
}

int ExtractCommand(const std::string& file, const std::string& dump,
                   const std::optional<std::string>& password, TCliOutput io) {
  TOpenedArchive archive;
  // OpenArchive's failure code passes through unchanged, after Report has printed it once.
  if (const int rc = Report(OpenArchive(file, password, archive), io)) return rc;
  TOutputFile out(dump, TOutputFile::Access::OwnerOnly);  // the database in the clear
  if (!out.Ok()) {
    io.err << "krt-archive: " << dump << ": cannot create: " << out.LastError() << "\n";
    return kExitFailure;
  }
  out.Stream().WriteBackEarly();  // Commit syncs it
  const TArchiveCheck unpacked =
      UnpackArchive(file, archive, out.Stream(), dump, TJobStage::Inflate, io.progress);
  // Returning before Commit leaves the temporary to out's destructor, so no partial dump is put in
  // place.
  if (StoppedOnRequest()) return kExitFailure;
  if (const int rc = Report(unpacked, io)) return rc;
  // Unpacking succeeded. Only the final sync, close or rename can fail here.
  if (!out.Commit()) {
    io.err << "krt-archive: " << dump << ": cannot write: " << out.LastError() << "\n";
    return kExitFailure;
  }
  return kExitOk;
}

int PackCommand(const TPackOptions& o, TCliOutput io) {
  const TDeploymentSettings* settings = LoadDeployment(io);
  if (!settings) return kExitFailure;
  TFileStream dump;
  if (!dump.Open(o.dump, TFileStream::Mode::Read)) {
    io.err << "krt-archive: " << o.dump << ": cannot open: " << dump.LastError() << "\n";
    return kExitUnreadable;
  }
  // EncryptPassword gives nullopt for a pass phrase it cannot hold, which the message puts at over
  // 127 characters.
  const auto block = EncryptPassword(settings->ArchivePassPhrase);
  if (!block) {
    io.err << "krt-archive: the archive pass phrase is longer than 127 characters\n";
    return kExitFailure;
  }
  TArchiveHeaderFields h;
  h.dbType = o.dbType;
  h.dbName = o.database;
  // Without --date the archive is stamped with the current time.
  h.date = o.date ? *o.date : Now();
  h.baseVersionText = o.dbVersion;
  h.passwordBlock = *block;

  TOutputFile out(o.archive);
  if (!out.Ok()) {
    io.err << "krt-archive: " << o.archive << ": cannot create: " << out.LastError() << "\n";
    return kExitFailure;
  }
  out.Stream().WriteBackEarly();  // Commit syncs it
  // Any step of the header write that fails stops the command. The stream's last error says why.
  if (WriteArchiveHeader(out.Stream(), h) != THeaderWriteStep::None) {
    io.err << "krt-archive: " << o.archive << ": cannot write: " << out.Stream().LastError()
           << "\n";
    return kExitFailure;
  }
  TArchiveKey key = DeriveArchiveKey(settings->ArchivePassPhrase);
  TCbcCipher cipher(key);
  // The local key is wiped right after the cipher is built, before the Ok check, so it is gone on
  // every path.
  SecureWipe(key.data(), key.size());
  if (!cipher.Ok()) {
    io.err << "krt-archive: the cipher could not be set up\n";
    return kExitFailure;
  }
  // A dump whose size cannot be read is reported as size 0.
  ReportStage(io.progress, TJobStage::Compress, dump.Size().value_or(0));
  TWatchedSource watched(dump, io.progress);
  const TPipelineResult pass = PackPayload(watched, &cipher, out.Stream());
  if (io.progress) io.progress->Done();
  if (StoppedOnRequest()) return kExitFailure;
  // A read failure blames the dump (exit 3). A write failure blames the archive (exit 1). Any
  // other failed stage gives the pipeline's detail (exit 1).
  if (pass.FailedAt(TPipelineStage::Read)) {
    io.err << "krt-archive: " << o.dump << ": read error: " << pass.reason << "\n";
    return kExitUnreadable;
  }
  if (pass.FailedAt(TPipelineStage::Write)) {
    io.err << "krt-archive: " << o.archive << ": cannot write: " << pass.reason << "\n";
    return kExitFailure;
  }
  if (!pass.Ok()) {
    io.err << "krt-archive: " << o.archive << ": " << pass.Detail() << "\n";
    return kExitFailure;
  }
  if (!out.Commit()) {
    io.err << "krt-archive: " << o.archive << ": cannot write: " << out.LastError() << "\n";
    return kExitFailure;
  }
  return kExitOk;
}

int RunCli(int argc, char** argv, TCliOutput io) {
  TParsedArgs parsed;
  try {
    parsed = ParseArgs(argc, argv, 1, OptionsOf("inspect"));
  } catch (const TUsageError& e) {
    // A parse error ends the run with the usage text and exit 2.
    return Usage(io, e.what());
  }
  // --help wins before any command is checked, even when none is given.
  if (parsed.help) {
    io.out << kUsage;
    return kExitOk;
  }
  const std::vector<std::string>& positional = parsed.positional;
  // The only copy of the password the program makes; commands borrow it.
  TOptionalSecret password;
  password.value = parsed.Value("--password");
  // The parsed copy is wiped and erased, so only TOptionalSecret keeps the password.
  if (auto it = parsed.values.find("--password"); it != parsed.values.end()) {
    SecureWipe(it->second);
    parsed.values.erase(it);
  }
  const std::optional<std::string> database = parsed.Value("--database"),
                                   kind = parsed.Value("--kind"),
                                   dbVersion = parsed.Value("--db-version"),
                                   date = parsed.Value("--date");
  const bool quiet = parsed.Flag("--quiet");
  if (positional.empty()) return Usage(io, "no command given");
  // The progress line is shown only when ShouldShow allows it for this quiet setting. All commands
  // share this one object.
  TConsoleProgress progress(TConsoleProgress::ShouldShow(quiet));
  io.progress = &progress;
  const std::string command = positional[0];
  const size_t args = positional.size() - 1;
  // Records whether any pack-only option was given, so the other commands can refuse it.
  const bool packOptions = database || kind || dbVersion || date;

  if (command == "inspect" || command == "verify" || command == "extract") {
    // extract needs an archive and a dump path. inspect and verify need one file.
    const size_t want = command == "extract" ? 2 : 1;
    if (args != want)
      return Usage(io, command + " takes " + (want == 2 ? "two files" : "one file"));
    if (packOptions) return Usage(io, "--database, --kind, --db-version and --date belong to pack");
    if (command == "inspect") {
      // inspect reads only the header, so a password is refused as a usage error.
      if (password.value) return Usage(io, "inspect takes no password");
      return InspectCommand(positional[1], io);
    }
    if (command == "verify") return VerifyCommand(positional[1], password.value, io);
    return ExtractCommand(positional[1], positional[2], password.value, io);
  }
  if (command == "pack") {
    if (args != 2) return Usage(io, "pack takes a dump and an archive");
    // pack encrypts with the installation pass phrase, so a given password is a usage error.
    if (password.value)
      return Usage(io, "pack always uses the archive pass phrase; --password is not allowed");
    if (!database) return Usage(io, "pack needs --database NAME");
    TPackOptions o;
    o.dump = positional[1];
    o.archive = positional[2];
    o.database = *database;
    // The name must be non-empty, no longer than kMaxNameBytes and valid UTF-8.
    if (o.database.empty() || o.database.size() > kMaxNameBytes || !IsValidUtf8(o.database))
      return Usage(io, "--database must be 1 to 255 bytes of UTF-8");
    if (kind && *kind != "sqlserver" && *kind != "access")
      return Usage(io, "--kind must be sqlserver or access");
    // Without --kind the archive is marked sqlserver.
    o.dbType = kind && *kind == "access" ? TDbKind::Access : TDbKind::SqlServer;
    if (dbVersion) {
      if (!StrictVersionText(*dbVersion))
        return Usage(io, "--db-version must be four numbers of 0 to 65535, as 3.1.2.7");
      o.dbVersion = *dbVersion;
    }
    if (date) {
      // A date that does not parse gives nullopt, which is a usage error.
      o.date = ParseDateTimeText(*date);
      if (!o.date) return Usage(io, "--date must be \"yyyy-mm-dd hh:nn:ss\"");
    }
    return PackCommand(o, io);
  }
  // Any other first word, including the job commands named in the usage text, ends here with exit
  // 2.
  return Usage(io, "unknown command " + command);
}
