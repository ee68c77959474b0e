#pragma once
// How the server commands reach the company database: a SQL Server instance with the login of
// the deployment's built-in connection strings or an explicit one, or an Access file.

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "db/db.h"

struct TDatabaseTarget {
  TDbKind dbType = TDbKind::SqlServer;  // SQL Server: instance; Access: accessFile
  std::string instance;                 // "(local)\NAME", "host\NAME", "host,port"
  std::string accessFile;               // the Access database file
  std::optional<std::string> login;
  std::optional<std::string> passwordFile;
  // SQL Server: OLE DB attributes that replace the connection string's own ("Encrypt=mandatory;
  // Trust Server Certificate=True"), from --encrypt and the certificate options.
  std::string securityAttributes;
};

// The connection could not be opened; what() says why, without the password.
class TConnectError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The password of an explicit login cannot be read; what() says why and what to do.
class TPasswordError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The password of an explicit login: the file's first line when passwordFile is given (the file
// must be a regular file that neither group nor others may read), else the systemd credential
// $CREDENTIALS_DIRECTORY/db-password when it exists (same checks), else the environment variable
// KRT_DB_PASSWORD, which is then wiped from the environment. Throws TPasswordError.
std::string ReadLoginPassword(const std::optional<std::string>& passwordFile);

// The OLE DB string of a built-in connection string with its server replaced by instance and no
// initial catalogue (the caller names the database). Empty for an empty string.
std::string BuiltInStringForInstance(const std::string& builtIn, const std::string& instance);

// Opens conn on the target. SQL Server: defaultDatabase becomes the current database; without
// an explicit login the default built-in string is tried, then the alternate one, as the first
// window does. Throws TConnectError (TPasswordError for an unreadable password), or
// TLoginAbandoned once abandonWhen (asked while a login waits for the server) is true.
void OpenTarget(TDbConnection& conn, const TDatabaseTarget& target,
                const std::string& defaultDatabase, const std::function<bool()>& abandonWhen);

// What a refused certificate needs of the user of krt-archive: the cause, the certificate, and the
// two ways out by option (trust this server, or pin its certificate), with the certificate to pin.
std::string CertificateRefusalText(const TCertificateRefused& refused);

// "instance (SQL Server)" or the Access file, for messages.
std::string TargetText(const TDatabaseTarget& target);
