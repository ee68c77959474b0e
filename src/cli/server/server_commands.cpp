/*
 * Parses the command lines of backup, restore and test-restore into option structs and passes them
 * to RunBackup, RunRestore or RunTestRestore. Dispatch and its helpers report any bad value or
 * combination by throwing TUsageError. RunServerCommand catches it and reads what it can of the
 * reporting options through RefusedRunOutputs. It then records the refusal as a failed run and
 * prints the command's help to the error stream. Checks that depend on the target kind come after
 * TargetFrom, so dbType is known when they run.
 */
#include "cli/server/server_commands.h"

#include "archive/archive_format.h"
#include "cli/base/cli_options.h"
#include "cli/base/command_table.h"
#include "cli/report/far_place.h"
#include "cli/report/run.h"
#include "cli/server/server_help.h"
#include "cli/server/server_options.h"
#include "common/platform.h"
#include "db/connection_security.h"
#include "db/connection_string.h"

namespace {

// The connection options as OLE DB attributes, which replace the connection string's own.
std::string SecurityAttributesFrom(const TParsedArgs& a, const TDatabaseTarget& t) {
  // Each option found is appended as attribute=value, separated by ';', so --encrypt strict with
  // --host-name-in-certificate h gives Encrypt and Host Name In Certificate entries, with each
  // value written by FormatOleDbValue.
  std::string attrs;
  const auto add = [&](const std::string& option, const std::string& attribute,
                       const std::string& value) {
    // t.dbType is already set, so any of these options with an Access target is a usage error.
    if (t.dbType != TDbKind::SqlServer)
      throw TUsageError(option + " belongs to a SQL Server; an Access file is read directly");
    if (value.empty()) throw TUsageError(option + " needs a value");
    attrs += (attrs.empty() ? "" : ";") + attribute + "=" + FormatOleDbValue(value);
  };
  if (const auto v = a.Value("--encrypt")) {
    TEncryptMode mode = TEncryptMode::Default;
    // The value must both parse and be one of the three words; any other value ParseEncryptMode
    // accepts is still refused.
    if (!ParseEncryptMode(*v, mode) || (*v != "optional" && *v != "mandatory" && *v != "strict"))
      throw TUsageError("--encrypt takes optional, mandatory or strict");
    add("--encrypt", "Encrypt", *v);
  }
  if (a.Flag("--trust-server-certificate"))
    add("--trust-server-certificate", "Trust Server Certificate", "True");
  if (const auto v = a.Value("--server-certificate"))
    add("--server-certificate", "Server Certificate", *v);
  if (const auto v = a.Value("--host-name-in-certificate"))
    add("--host-name-in-certificate", "Host Name In Certificate", *v);
  // Checked last, so with an Access target the Access error is reported instead.
  if (a.Flag("--trust-server-certificate") && a.Value("--server-certificate"))
    throw TUsageError("give either --trust-server-certificate or --server-certificate, not both");
  return attrs;
}

TDatabaseTarget TargetFrom(const TParsedArgs& a, bool accessAllowed) {
  TDatabaseTarget t;
  const auto server = a.Value("--server");
  // When Access is not allowed, --access is not read at all, and only --server can name the
  // target.
  const auto access = accessAllowed ? a.Value("--access") : std::nullopt;
  if (server && access) throw TUsageError("give either --server or --access, not both");
  if (!server && !access)
    throw TUsageError(accessAllowed ? "give --server INSTANCE or --access FILE"
                                    : "give --server INSTANCE");
  if (server) {
    if (server->empty()) throw TUsageError("--server needs an instance");
    t.dbType = TDbKind::SqlServer;
    t.instance = *server;
  } else {
    if (access->empty()) throw TUsageError("--access needs a file");
    t.dbType = TDbKind::Access;
    t.accessFile = *access;
  }
  t.login = a.Value("--login");
  t.passwordFile = a.Value("--password-file");
  // A password file without a login is refused, and so is an empty login.
  if (t.passwordFile && !t.login) throw TUsageError("--password-file belongs to --login");
  if (t.login && t.login->empty()) throw TUsageError("--login needs a user name");
  t.securityAttributes = SecurityAttributesFrom(a, t);
  return t;
}

int LockWait(const TParsedArgs& a) {
  const auto v = a.Value("--lock-wait");
  // An absent option means 0, no waiting; a given value must lie between 0 and 86400 seconds.
  return v ? static_cast<int>(ParseCount("--lock-wait", *v, 0, 86400)) : 0;
}

TRunOutputs OutputsFrom(const TParsedArgs& a) {
  TRunOutputs o;
  o.quiet = a.Flag("--quiet");
  o.json = a.Flag("--json");
  o.progressJson = a.Flag("--progress-json");
  o.metricsFile = a.Value("--metrics-file");
  // An empty metrics file name is refused; the state folder must be absolute.
  if (o.metricsFile && o.metricsFile->empty()) throw TUsageError("--metrics-file needs a file");
  o.stateFolder = a.Value("--state-folder");
  if (o.stateFolder && !IsAbsolutePath(*o.stateFolder))
    throw TUsageError("--state-folder needs an absolute path");
  return o;
}

// The server writes its dump into the working folder and reads it back from there: a relative
// path would be resolved in the server's own folder, not here.
std::optional<std::string> WorkFolderFrom(const TParsedArgs& a, const TDatabaseTarget& target) {
  auto folder = a.Value("--work-folder");
  // Access targets may give a relative working folder; only SQL Server needs an absolute one.
  if (folder && target.dbType == TDbKind::SqlServer && !IsAbsolutePath(*folder))
    throw TUsageError(
        "--work-folder must be an absolute path (the server resolves a relative "
        "one in its own folder): " +
        *folder);
  return folder;
}

TCopyOptions CopyOptionsFrom(const TParsedArgs& a) {
  TCopyOptions c;
  c.places = a.Values("--copy-to");
  for (const auto& place : c.places) {
    if (place.empty()) throw TUsageError("--copy-to needs a folder or rclone:REMOTE:PATH");
    // The ':' that separates remote from path is looked for from index 7 onward; a place without
    // one there is refused.
    if (place.rfind(kRclonePrefix, 0) == 0 && place.find(':', 7) == std::string::npos)
      throw TUsageError("--copy-to rclone: needs REMOTE:PATH, as rclone names it: " + place);
    if (place.rfind(kRclonePrefix, 0) != 0 && !IsAbsolutePath(place))
      throw TUsageError("--copy-to needs an absolute path (a scheduler starts in any folder): " +
                        place);
  }
  const auto keep = a.Value("--copy-keep"), keepDays = a.Value("--copy-keep-days");
  // The keep and time-limit options without any --copy-to are refused rather than ignored.
  if ((keep || keepDays || a.Value("--copy-time-limit")) && c.places.empty())
    throw TUsageError("--copy-keep, --copy-keep-days and --copy-time-limit belong to --copy-to");
  // The policy exists only when a keep rule was given; each rule takes 1 to 100000.
  if (keep || keepDays) {
    c.policy.emplace();
    if (keep) c.policy->keepCount = static_cast<int>(ParseCount("--copy-keep", *keep, 1, 100000));
    if (keepDays)
      c.policy->keepDays = static_cast<int>(ParseCount("--copy-keep-days", *keepDays, 1, 100000));
  }
  if (const auto minutes = a.Value("--copy-time-limit"))
    c.timeLimitSeconds =
        60.0 * static_cast<double>(ParseCount("--copy-time-limit", *minutes, 1, 100000));
  return c;
}

// ---- command lines ----

std::string HelpText(const char* text) {
  std::string out = text;
  const std::string mark = "%COMMON%";
  // Only the first %COMMON% is replaced; a text without it is returned unchanged.
  const size_t at = out.find(mark);
  if (at != std::string::npos)
    out.replace(at, mark.size(), std::string(kCommonRunHelp) + "\n" + kLoginHelp);
  return out;
}

bool AcceptableName(const std::string& name) {
  // Accepts 1 to 128 characters with none below 0x20; bytes from 0x7f upward pass.
  if (name.empty() || name.size() > 128) return false;
  for (char c : name)
    if (static_cast<unsigned char>(c) < 0x20) return false;
  return true;
}

int Dispatch(const std::string& command, int argc, char** argv, TCliOutput io) {
  if (command == "backup") {
    const TParsedArgs a = ParseArgs(argc, argv, 2, OptionsOf("backup"));
    if (a.help) {
      io.out << HelpText(kBackupHelp);
      return kExitOk;
    }
    if (!a.positional.empty()) throw TUsageError("backup takes no file arguments");
    TBackupOptions o;
    o.target = TargetFrom(a, true);
    // Without --database, the backup uses kDefaultDatabase.
    o.database = a.Value("--database").value_or(kDefaultDatabase);
    if (!AcceptableName(o.database))
      throw TUsageError("--database must be 1 to 128 characters without control characters");
    o.workFolder = WorkFolderFrom(a, o.target);
    o.archiveFolder = a.Value("--archive-folder");
    o.verify = a.Flag("--verify");
    o.outputs = OutputsFrom(a);
    o.checksum = a.Flag("--checksum");
    o.spaceCheck = !a.Flag("--no-space-check");
    if (const auto k = a.Value("--keep"))
      o.policy.keepCount = static_cast<int>(ParseCount("--keep", *k, 1, 100000));
    if (const auto d = a.Value("--keep-days"))
      o.policy.keepDays = static_cast<int>(ParseCount("--keep-days", *d, 1, 100000));
    o.lockWait = LockWait(a);
    o.copies = CopyOptionsFrom(a);
    return RunBackup(o, io);
  }
  // Every command other than backup is parsed as restore or test-restore, according to this flag.
  const bool test = command == "test-restore";
  const TParsedArgs a = ParseArgs(argc, argv, 2, OptionsOf(command));
  if (a.help) {
    io.out << HelpText(test ? kTestRestoreHelp : kRestoreHelp);
    return kExitOk;
  }
  if (a.positional.size() != 1) throw TUsageError(command + " takes one archive");
  TRestoreOptions o;
  o.archive = a.positional[0];
  // test-restore may not target an Access file, since TargetFrom then reads only --server.
  o.target = TargetFrom(a, !test);
  o.as = a.Value("--as");
  if (o.as && !AcceptableName(*o.as))
    throw TUsageError("--as must be 1 to 128 characters without control characters");
  if (o.as && o.target.dbType != TDbKind::SqlServer)
    throw TUsageError("--as names a database on a SQL Server; an Access file is replaced whole");
  o.replace = a.Flag("--replace");
  // --replace matters only with --as, the one case where an existing database is checked for.
  if (o.replace && !o.as)
    throw TUsageError("--replace only with --as: the database of the archive is always replaced");
  o.workFolder = WorkFolderFrom(a, o.target);
  o.outputs = OutputsFrom(a);
  o.spaceCheck = !a.Flag("--no-space-check");
  o.lockWait = LockWait(a);
  o.from = a.Value("--from");
  if (o.from) {
    if (o.from->empty()) throw TUsageError("--from needs a folder or rclone:REMOTE:PATH");
    // With --from, the archive is a bare name that is joined to the place later, so a slash or
    // backslash in it is refused.
    if (o.archive.find_first_of("/\\") != std::string::npos)
      throw TUsageError("with --from, ARCHIVE is the archive's name at that place: " + o.archive);
    // A remote place needs an explicit working folder, because the download is written there
    // before any database settings are read.
    if (o.from->rfind(kRclonePrefix, 0) == 0 && !o.workFolder)
      throw TUsageError("--from rclone:... downloads into the working folder: give --work-folder");
  }
  return test ? RunTestRestore(o, io) : RunRestore(o, io);
}

// What a command line that was refused still says of where the run reports: each option read
// alone, as far as it goes, so the refusal reaches the record, the metrics and --json like any
// other failure.
TRunOutputs RefusedRunOutputs(int argc, char** argv, std::string& database) {
  TRunOutputs o;
  // Quiet is set whatever the command line says.
  o.quiet = true;
  // Accepts both --name=value and --name value; the second form advances its index past the value,
  // which is why each lookup below works on its own copy, at.
  const auto value = [&](int& i, const std::string& name) -> std::optional<std::string> {
    const std::string arg = argv[i];
    if (arg.rfind(name + "=", 0) == 0) return arg.substr(name.size() + 1);
    if (arg == name && i + 1 < argc) return std::string(argv[++i]);
    return std::nullopt;
  };
  // Starts at 2 to skip the program and the command, and stops at "--".
  for (int i = 2; i < argc; ++i) {
    if (std::string(argv[i]) == "--") break;
    if (std::string(argv[i]) == "--json") o.json = true;
    int at = i;
    // A value is kept only if it passes the normal check (a non-empty metrics file, an absolute
    // state folder, an acceptable database name); otherwise it is dropped without a message.
    if (const auto v = value(at, "--metrics-file"); v && !v->empty()) o.metricsFile = v;
    at = i;
    if (const auto v = value(at, "--state-folder"); v && IsAbsolutePath(*v)) o.stateFolder = v;
    at = i;
    if (const auto v = value(at, "--database"); v && AcceptableName(*v)) database = *v;
  }
  return o;
}

}  // namespace

bool IsServerCommand(const std::string& command) {
  return command == "backup" || command == "restore" || command == "test-restore";
}

int RunServerCommand(int argc, char** argv, TCliOutput io) {
  const std::string command = argv[1];
  try {
    return Dispatch(command, argc, argv, io);
  } catch (const TUsageError& e) {
    // Backup reports kDefaultDatabase unless a valid --database is found; the restores report no
    // database.
    std::string database = command == "backup" ? kDefaultDatabase : "";
    TRun run(command, io, RefusedRunOutputs(argc, argv, database));
    run.Report().database = database;
    run.Fail(kExitUsage, e.what());
    // The help follows the command name; any command other than backup or restore gets the
    // test-restore help.
    io.err << "\n"
           << HelpText(command == "backup"    ? kBackupHelp
                       : command == "restore" ? kRestoreHelp
                                              : kTestRestoreHelp);
    return kExitUsage;
  }
}
