#pragma once
// The settings file's choices for the user's own SQL Server: encryption, trust and pinning, as
// OLE DB attributes the connection takes over its string's own; and the trust a user gives one
// server after a certificate refusal. Qt-free: the window program's connect flow calls it.

#include <exception>
#include <string>

#include "db/db.h"
#include "session/settings_file.h"

// Keys of [Main]: DataBaseEncrypt (optional, mandatory, strict; empty: the driver's safest),
// DataBaseTrustedServers (servers, as typed, whose certificate is not checked; separated by
// ";"), DataBaseServerCertificate (the pinned certificate file), DataBaseHostNameInCertificate.
struct TServerSecurityChoice {
  std::string encrypt;
  bool trusted = false;  // this server is among DataBaseTrustedServers
  std::string pinnedCertificate;
  std::string hostNameInCertificate;
};
TServerSecurityChoice ReadServerSecurity(const TSettingsFile& settings, const std::string& server);

// "Encrypt=...;Trust Server Certificate=True;..." for the choices made; empty for none. Appended
// to a connection string, it replaces the string's own values.
std::string SecurityAttributes(const TServerSecurityChoice& choice);

// Adds server to DataBaseTrustedServers; false when the file could not be written.
bool StoreServerTrust(const TSettingsFile& settings, const std::string& server);

// The certificate refusal behind a failed connection (cause, certificate, server), or null.
const TCertificateRefused* AsCertificateRefusal(const std::exception& e);
