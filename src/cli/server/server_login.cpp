/*
 * Opens a server command's connection on its target. OpenTarget fills a TWorkingState, gets the
 * password of an explicit login from ReadLoginPassword (the option's file, then the systemd
 * credential, then the environment variable), builds the connection string and passes it to
 * OpenWith, which appends the security attributes and opens the connection. Without a login, the
 * built-in strings of versions 1 and 2 are tried in turn, each pointed at the target instance by
 * BuiltInStringForInstance. Strings that hold the password are wiped on every way out, whether by
 * return or by throw.
 */
#include "cli/server/server_login.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/ascii_text.h"
#include "common/deployment_settings.h"
#include "common/os/file_operations.h"
#include "common/os/process.h"
#include "common/platform.h"
#include "db/connection_string.h"
#include "session/connection.h"
#include "session/working_state.h"

namespace {

constexpr const char* kPasswordVariable = "KRT_DB_PASSWORD";
// The credential systemd hands the service (LoadCredential=db-password:...).
constexpr const char* kPasswordCredential = "db-password";
// Longer files are refused. ReadPasswordFile reads one byte more than this, so that it can tell a
// file of exactly 4096 bytes from a longer one.
constexpr size_t kMaxPasswordFile = 4096;

// Wipes the strings it holds on every way out.
struct TWiped {
  std::string value;
  ~TWiped() { SecureWipe(value); }
};

// Closes the file on every way out.
struct TOpenFile {
  file_system::TNativeFile file;
  ~TOpenFile() {
    if (file != file_system::kNoFile) file_system::CloseFile(file);
  }
};

std::string ReadPasswordFile(const std::string& path) {
  // The checks below look at the opened handle, not the path, so they judge the file that is
  // actually read.
  const TOpenFile in{file_system::OpenForReading(path, file_system::TLinks::Follow)};
  if (in.file == file_system::kNoFile)
    throw TPasswordError("--password-file " + path + ": " + file_system::LastErrorText());
  const file_system::TPathFacts facts = file_system::LookAt(in.file);
  if (!facts.regular) throw TPasswordError("--password-file " + path + ": not a regular file");
  // Any group or other bit refuses the file. For example, mode 0640 gives 0640 & 077 = 040, so the
  // message shows 0640 and asks for chmod 600.
  if ((facts.permissions & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(facts.permissions & 07777));
    throw TPasswordError("--password-file " + path + " may be read by other users (mode " + mode +
                         "); make it readable by its owner only: chmod 600 " + path);
  }
  // A read that fills all 4097 bytes proves the file is too long. A 5000-byte file stops at got =
  // 4097, which is over 4096.
  std::string text(kMaxPasswordFile + 1, '\0');
  size_t got = 0;
  for (;;) {
    const int64_t n = file_system::ReadSome(in.file, text.data() + got, text.size() - got);
    // A result of zero or less ends the loop with what was read so far.
    if (n <= 0) break;
    got += static_cast<size_t>(n);
    if (got == text.size()) break;
  }
  if (got > kMaxPasswordFile) {
    SecureWipe(text);
    throw TPasswordError("--password-file " + path + " is too long for a password");
  }
  text.resize(got);
  // The first line only; editors end files with a line break.
  const size_t end = text.find_first_of("\r\n");
  if (end != std::string::npos) {
    SecureWipe(text.data() + end, text.size() - end);
    text.resize(end);
  }
  return text;
}

std::string FromEnvironment() {
  char* value = std::getenv(kPasswordVariable);
  if (!value)
    throw TPasswordError(std::string("--login needs a password: set ") + kPasswordVariable +
                         ", give --password-file FILE or, in a service, the credential " +
                         kPasswordCredential);
  std::string text = value;
  // The value is wiped in place and the variable removed, so the password does not stay in this
  // process's environment.
  SecureWipe(value, std::strlen(value));
  os::RemoveEnvironmentVariable(kPasswordVariable);
  return text;
}

void OpenWith(TDbConnection& conn, std::string connectionString, const std::string& database,
              const std::string& securityAttributes, const std::function<bool()>& abandonWhen) {
  // The last value of an attribute counts: the options replace what the string says.
  if (!securityAttributes.empty()) {
    // One allocation of the whole: growing the string would leave copies of the password.
    std::string joined;
    joined.reserve(connectionString.size() + 1 + securityAttributes.size());
    joined.append(connectionString).append(";").append(securityAttributes);
    SecureWipe(connectionString);
    connectionString.swap(joined);
  }
  // Closing first lets the second built-in try in OpenTarget reuse a conn that the first try left
  // behind.
  conn.Close();
  conn.SetConnectionString(connectionString);
  SecureWipe(connectionString);
  conn.SetDefaultDatabase(database);
  conn.Open(abandonWhen);
}

}  // namespace

std::string ReadLoginPassword(const std::optional<std::string>& passwordFile) {
  if (passwordFile) return ReadPasswordFile(*passwordFile);
  // Only a set, non-empty CREDENTIALS_DIRECTORY is used, and only when the db-password file exists
  // in it. Otherwise the environment variable is the last source.
  if (const char* credentials = std::getenv("CREDENTIALS_DIRECTORY"); credentials && *credentials) {
    const std::string credential = std::string(credentials) + "/" + kPasswordCredential;
    if (file_system::LookAt(credential).exists) return ReadPasswordFile(credential);
  }
  return FromEnvironment();
}

std::string BuiltInStringForInstance(const std::string& builtIn, const std::string& instance) {
  if (builtIn.empty()) return {};
  auto attrs = ParseOleDbConnectionString(builtIn);
  std::string out;
  for (auto& a : attrs) {
    const std::string key = a.key;
    // Both keys are dropped, with their values wiped, so the Data Source appended at the end is
    // the only one and no catalogue is named. "A=1;Data Source=old;Initial Catalog=db" keeps A,
    // then adds the instance.
    if (SameText(key, "Data Source") || SameText(key, "Initial Catalog")) {
      SecureWipe(a.value);
      continue;
    }
    out += (out.empty() ? "" : ";") + key + "=" + FormatOleDbValue(a.value);
    SecureWipe(a.value);
  }
  out += ";Data Source=" + FormatOleDbValue(instance);
  return out;
}

void OpenTarget(TDbConnection& conn, const TDatabaseTarget& target,
                const std::string& defaultDatabase, const std::function<bool()>& abandonWhen) {
  TWorkingState w;
  w.dbType = target.dbType;
  w.serverOrFile = target.dbType == TDbKind::Access ? target.accessFile : target.instance;
  TWiped password;
  if (target.login) {
    password.value = ReadLoginPassword(target.passwordFile);
    // An explicit login turns off the built-in strings and puts the login and password into the
    // state that BuildConnectionString reads.
    w.useBuiltInConnectionStrings = false;
    w.sqlLogin = *target.login;
    w.sqlPassword = password.value;
  }
  // w.sqlPassword is a second copy of the password, and this guard wipes it on every way out.
  struct TWipeState {
    TWorkingState& w;
    ~TWipeState() { SecureWipe(w.sqlPassword); }
  } wipeState{w};

  const std::string database =
      target.dbType == TDbKind::SqlServer ? defaultDatabase : std::string();
  try {
    if (target.dbType == TDbKind::Access || target.login) {
      TWiped text{BuildConnectionString(w)};
      OpenWith(conn, text.value, database, target.securityAttributes, abandonWhen);
      return;
    }
    // The built-in login: the default string, then the alternate one cut before "Initial".
    std::string firstError;
    // The loop stops at the first string that opens. A version whose string comes back empty is
    // skipped, and if both are skipped, firstError stays empty.
    for (uint8_t version : {uint8_t{1}, uint8_t{2}}) {
      w.connectionStringVersion = version;
      TWiped builtIn{BuildConnectionString(w)};
      TWiped text{BuiltInStringForInstance(builtIn.value, target.instance)};
      if (text.value.empty()) continue;
      try {
        OpenWith(conn, text.value, database, target.securityAttributes, abandonWhen);
        return;
      } catch (const TCertificateRefused&) {
        // A refused certificate and an abandoned login both end the tries at once.
        throw;  // the server, not the login: the other string meets the same certificate
      } catch (const TLoginAbandoned&) {
        throw;
      } catch (const std::exception& e) {
        if (firstError.empty()) firstError = e.what();
      }
    }
    throw TConnectError("cannot connect to " + TargetText(target) +
                        " with the built-in logins: " + firstError);
  } catch (const TConnectError&) {
    throw;
  } catch (const TCertificateRefused& e) {
    throw TConnectError("cannot connect to " + TargetText(target) + ": " +
                        CertificateRefusalText(e));
  } catch (const TPasswordError&) {
    throw;
  } catch (const TLoginAbandoned&) {
    throw;
  } catch (const std::exception& e) {
    throw TConnectError("cannot connect to " + TargetText(target) + ": " + e.what());
  }
}

std::string CertificateRefusalText(const TCertificateRefused& refused) {
  const TServerCertificate& c = refused.Check().certificate;
  return std::string(refused.what()) +
         "\nTo connect: trust this server without checking its certificate "
         "(--trust-server-certificate, or \"Trust Server Certificate=True\" in the connection "
         "string), or pin its certificate: check its SHA-256 fingerprint " +
         c.sha256 +
         " with the server's administrator, save the certificate below as a file and give "
         "--server-certificate FILE (\"Server Certificate=FILE\" in the connection string).\n" +
         c.pem;
}

std::string TargetText(const TDatabaseTarget& target) {
  return target.dbType == TDbKind::Access ? "the Access file " + target.accessFile
                                          : "the SQL Server " + target.instance;
}
