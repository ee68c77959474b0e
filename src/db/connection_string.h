#pragma once
// OLE DB connection strings (as the configuration builds them) and their translation into the
// ODBC strings of the FreeTDS and MDBTools drivers.

#include <optional>
#include <string>
#include <vector>

#include "common/db_kind.h"

// Wipes its texts when it goes: a value may be a password.
struct TOleDbAttribute {
  std::string key;
  std::string value;

  TOleDbAttribute(std::string k, std::string v) : key(std::move(k)), value(std::move(v)) {}
  TOleDbAttribute(const TOleDbAttribute&) = default;
  TOleDbAttribute(TOleDbAttribute&&) noexcept = default;
  TOleDbAttribute& operator=(const TOleDbAttribute&) = default;
  TOleDbAttribute& operator=(TOleDbAttribute&&) noexcept = default;
  ~TOleDbAttribute();
};

// Splits "k=v;k2='v;2'" by the OLE DB rules: blanks around keys and unquoted values are dropped,
// "==" in a key stands for "=", a value may be quoted with " or ' (the quote doubled inside).
// Throws TDbError on an unterminated quote.
std::vector<TOleDbAttribute> ParseOleDbConnectionString(const std::string& text);
// Last value of a key (case-insensitive), nullopt when absent.
std::optional<std::string> FindOleDbAttribute(const std::vector<TOleDbAttribute>& attrs,
                                              const std::string& key);
// Value as written into an OLE DB string: quoted when it contains ";", a quote character or
// leading or trailing blanks.
std::string FormatOleDbValue(const std::string& value);

// Server part of a Data Source: "(local)", "(local)\INST", "host\INST", "host,port".
struct TServerAddress {
  std::string host;      // "(local)", "." and "localhost" become 127.0.0.1
  std::string instance;  // empty when none
  int port = 0;          // 0 when none
};
TServerAddress ParseDataSource(const std::string& dataSource);

struct TOdbcTarget {
  TDbKind kind = TDbKind::SqlServer;
  std::string odbc;        // the full ODBC string; holds the password
  std::string password;    // kept to scrub it out of driver messages
  std::string accessPath;  // Access: the database file as given
  // SQL Server: a database whose name cannot be written into the ODBC string; the connection
  // logs in to master and switches to it. Empty otherwise.
  std::string databaseAfterLogin;
  // SQL Server: where it is, and how the connection is protected (connection_security.h).
  TServerAddress address;
  bool integratedLogin = false;
  bool checksCertificate = false;
  bool mayFallBackToClear = false;
  std::string authorities;  // the pinned file, or empty for the system's
  bool pinned = false;
  std::string hostNameInCertificate;        // empty: the host
  std::vector<std::string> freeTdsSection;  // FreeTDS: the private section's lines, or none
};

// Program name the connections give the server. Must not begin with the product's name, so the
// program never counts its own sessions as product users.
inline constexpr const char* kOdbcProgramName = "KRT Recovery Tool";

// Kind of database the Provider attribute names; throws TDbError for an unknown provider.
TDbKind ProviderKind(const std::vector<TOleDbAttribute>& attrs);

// Whether the drivers can take the value in an ODBC string at all.
bool OdbcCanTake(const std::string& value);
// ODBC value, in braces when it needs them. Throws TDbError for a value the drivers cannot take.
std::string OdbcValue(const std::string& value);

// defaultDatabase overrides Initial Catalog when not empty. accessPathForDriver replaces the
// Access file path in the ODBC string (a link without characters the driver mishandles).
TOdbcTarget TranslateToOdbc(const std::string& oleDb, const std::string& defaultDatabase,
                            const std::string& sqlServerDriver, const std::string& accessDriver,
                            const std::string& accessPathForDriver = {});

// True when MDBTools can take the path as it is in DBQ=.
bool AccessPathIsPlain(const std::string& path);
