#pragma once
// How a SQL Server connection is protected: encryption, the check of the server's certificate
// and integrated login, read from the connection string with the names users know from SQL
// Server's own tools, and turned into the keywords of the ODBC driver actually used.

#include <string>
#include <vector>

#include "db/connection_string.h"

enum class TEncryptMode {
  Default,    // not given: the safest the driver offers that still connects to a server that
              // offers encryption (FreeTDS: encrypt when offered; Microsoft's: mandatory)
  Optional,   // encrypt when the server offers it, else clear
  Mandatory,  // encrypted or no connection
  Strict,     // TDS 8: TLS before any TDS packet
};

struct TConnectionSecurity {
  TEncryptMode encrypt = TEncryptMode::Default;
  bool trustServerCertificate = false;  // encrypt, but accept any certificate
  std::string hostNameInCertificate;    // the name the certificate must carry, when not the host
  std::string pinnedCertificate;        // file of the one certificate the server must present
  bool integratedLogin = false;         // the user's own account (SSPI, Kerberos), no password
};

// From the attributes of an OLE DB string (or of a newer driver's ODBC string): "Use Encryption
// for Data", "Encrypt", "Trust Server Certificate"/"TrustServerCertificate", "Host Name In
// Certificate"/"HostNameInCertificate", "Server Certificate"/"ServerCertificate",
// "Integrated Security"/"Trusted_Connection". The last spelling given wins. Throws TDbError naming
// the attribute for a value it does not know.
TConnectionSecurity SecurityFromAttributes(const std::vector<TOleDbAttribute>& attrs);

// Text of a mode as the settings and options write it: "optional", "mandatory", "strict", "".
std::string EncryptModeText(TEncryptMode mode);
// Reads yes/no/true/false/optional/mandatory/strict (any case); false for anything else.
bool ParseEncryptMode(const std::string& text, TEncryptMode& mode);

enum class TSqlDriverKind { FreeTds, MsOdbc17, MsOdbc18, LegacySqlServer, Other };
// From the registered driver name: "FreeTDS", "ODBC Driver 17 for SQL Server" (13, 11 and SQL
// Server Native Client alike), "ODBC Driver 18 for SQL Server" (and later), "SQL Server".
TSqlDriverKind SqlDriverKindOf(const std::string& driverName);

// What one connection asks of its driver.
struct TDriverSecurity {
  std::string keywords;                   // ODBC keywords, each ending in ";"
  std::vector<std::string> freeTdsLines;  // FreeTDS: lines of a freetds.conf section, or none
  bool checksCertificate = false;         // the driver refuses a certificate it cannot trust
  bool mayFallBackToClear = false;        // connects in clear when the server offers no encryption
  // What the certificate is checked against: the pinned file, else empty for the system's
  // authorities.
  std::string authorities;
};

// The keywords for driver; throws TDbError naming the setting and the driver when the driver
// cannot honour a setting (never drops one).
TDriverSecurity TranslateSecurity(const TConnectionSecurity& security, TSqlDriverKind driver,
                                  const std::string& driverName);

// The file of the system's certificate authorities FreeTDS is given: $SSL_CERT_FILE when set,
// else "system" (FreeTDS's name for the system's trust store).
std::string SystemAuthoritiesForFreeTds();
