/*
 * Turns connection attributes into ODBC keywords and FreeTDS configuration lines for a given
 * driver, or refuses with SQLSTATE 08001. SecurityFromAttributes reads the last occurrence of each
 * setting, under any of its spellings, into a TConnectionSecurity. SqlDriverKindOf classifies a
 * driver by its name. TranslateSecurity then hands off to ForFreeTds or ForMicrosoft, which throw
 * when that driver cannot honour a setting. Each result also reports whether the certificate is
 * checked, the authorities to check it against, and whether the connection may fall back to clear
 * text.
 */
#include "db/connection_security.h"

#include <cstdlib>
#include <optional>

#include "common/ascii_text.h"
#include "common/os/process.h"
#include "db/db.h"

namespace {

// Only A–Z are lowered; every other byte is kept, so the result does not depend on the locale.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

TDbError Refused(const std::string& why) { return TDbError(why, "08001", 0); }

std::optional<bool> ParseYesNo(const std::string& text) {
  const std::string t = Lower(text);
  if (t == "yes" || t == "true" || t == "1") return true;
  if (t == "no" || t == "false" || t == "0") return false;
  return std::nullopt;
}

// The last attribute of any of the spellings, with the spelling it was given in.
std::optional<TOleDbAttribute> Last(const std::vector<TOleDbAttribute>& attrs,
                                    std::initializer_list<const char*> names) {
  // Scanning from the end makes the latest attribute win: given Encrypt=no and then Use Encryption
  // for Data=yes, the second is returned.
  for (auto a = attrs.rbegin(); a != attrs.rend(); ++a)
    for (const char* name : names)
      if (SameText(a->key, name)) return *a;
  return std::nullopt;
}

TDbError BadValue(const TOleDbAttribute& a, const std::string& allowed) {
  return Refused("The connection setting \"" + a.key + "\" has the value \"" + a.value +
                 "\"; it takes " + allowed);
}

std::string DriverText(const std::string& driverName) { return "the ODBC driver " + driverName; }

TDbError CannotHonour(const std::string& setting, const std::string& driverName,
                      const std::string& instead) {
  return Refused("The connection setting " + setting + " cannot be honoured by " +
                 DriverText(driverName) + "; " + instead);
}

}  // namespace

std::string EncryptModeText(TEncryptMode mode) {
  switch (mode) {
    case TEncryptMode::Optional:
      return "optional";
    case TEncryptMode::Mandatory:
      return "mandatory";
    case TEncryptMode::Strict:
      return "strict";
    case TEncryptMode::Default:
      break;
  }
  // Default has no name and gives an empty text.
  return {};
}

bool ParseEncryptMode(const std::string& text, TEncryptMode& mode) {
  const std::string t = Lower(text);
  if (t == "strict") {
    mode = TEncryptMode::Strict;
  } else if (t == "optional") {
    mode = TEncryptMode::Optional;
  } else if (t == "mandatory") {
    mode = TEncryptMode::Mandatory;
  } else if (const auto yes = ParseYesNo(t)) {
    mode = *yes ? TEncryptMode::Mandatory : TEncryptMode::Optional;
  } else {
    // On failure mode is left as it was.
    return false;
  }
  return true;
}

TConnectionSecurity SecurityFromAttributes(const std::vector<TOleDbAttribute>& attrs) {
  TConnectionSecurity s;
  // A setting that is absent keeps the TConnectionSecurity default. A value that cannot be read
  // throws, quoting the key as the caller spelled it.
  if (const auto a = Last(attrs, {"Encrypt", "Use Encryption for Data"})) {
    if (!ParseEncryptMode(a->value, s.encrypt))
      throw BadValue(*a, "yes, no, true, false, optional, mandatory or strict");
  }
  if (const auto a = Last(attrs, {"Trust Server Certificate", "TrustServerCertificate"})) {
    const auto yes = ParseYesNo(a->value);
    if (!yes) throw BadValue(*a, "yes, no, true or false");
    s.trustServerCertificate = *yes;
  }
  if (const auto a = Last(attrs, {"Host Name In Certificate", "HostNameInCertificate"}))
    s.hostNameInCertificate = a->value;
  if (const auto a = Last(attrs, {"Server Certificate", "ServerCertificate"}))
    s.pinnedCertificate = a->value;
  if (const auto a = Last(attrs, {"Integrated Security", "Trusted_Connection"})) {
    // OLE DB writes SSPI; the ODBC drivers yes/no.
    if (SameText(a->value, "SSPI")) {
      s.integratedLogin = true;
    } else if (const auto yes = ParseYesNo(a->value)) {
      s.integratedLogin = *yes;
    } else {
      throw BadValue(*a, "SSPI, yes, no, true or false");
    }
  }
  return s;
}

TSqlDriverKind SqlDriverKindOf(const std::string& driverName) {
  const std::string n = Lower(driverName);
  // The FreeTDS test comes first, so any name containing freetds is FreeTDS; only the exact name
  // "sql server" is the legacy driver.
  if (n.find("freetds") != std::string::npos) return TSqlDriverKind::FreeTds;
  if (n == "sql server") return TSqlDriverKind::LegacySqlServer;
  const std::string prefix = "odbc driver ";
  if (n.rfind(prefix, 0) == 0 && n.find("for sql server") != std::string::npos) {
    // atoi reads the digits after the prefix, so "odbc driver 18 for sql server" gives 18. A
    // version below 11, or no digits at all (0), falls through to Other.
    const int version = std::atoi(n.c_str() + prefix.size());
    if (version >= 18) return TSqlDriverKind::MsOdbc18;
    if (version >= 11) return TSqlDriverKind::MsOdbc17;
  }
  if (n.rfind("sql server native client", 0) == 0) return TSqlDriverKind::MsOdbc17;
  return TSqlDriverKind::Other;
}

std::string SystemAuthoritiesForFreeTds() {
  // The variable OpenSSL's tools honour; the certificate check of a refusal reads the same one.
  if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file) return file;
  return "system";
}

namespace {

TDriverSecurity ForFreeTds(const TConnectionSecurity& s, const std::string& driverName) {
  TDriverSecurity d;
  switch (s.encrypt) {
    case TEncryptMode::Strict:
      throw CannotHonour("Encrypt=strict", driverName,
                         "it speaks TDS up to 7.4, which encrypts inside the TDS login. Use "
                         "Encrypt=mandatory, or ODBC Driver 18 for SQL Server");
    case TEncryptMode::Mandatory:
      d.keywords = "Encryption=require;";
      d.freeTdsLines.push_back("encryption = require");
      break;
    // Default and Optional both request encryption and mark that the connection may continue in
    // clear text.
    case TEncryptMode::Default:
    case TEncryptMode::Optional:
      d.keywords = "Encryption=request;";
      d.freeTdsLines.push_back("encryption = request");
      d.mayFallBackToClear = true;
      break;
  }
  // FreeTDS refuses a host-name override whatever the encryption mode.
  if (!s.hostNameInCertificate.empty())
    throw CannotHonour("HostNameInCertificate=" + s.hostNameInCertificate, driverName,
                       "it checks the certificate against the host it connects to. Connect by "
                       "that name, pin the server's certificate (ServerCertificate), or trust "
                       "the server");
  if (s.trustServerCertificate) {
    // With trust, only the keywords are returned and checksCertificate stays false.
    d.freeTdsLines.clear();  // without a CA file FreeTDS accepts any certificate
    return d;
  }
  // FreeTDS checks a certificate only against a CA file; only a freetds.conf section can name it,
  // and the driver finds the section only through the FREETDSCONF this process sets.
  if (!os::EnvironmentReachesDrivers()) {
    if (!s.pinnedCertificate.empty())
      throw CannotHonour("ServerCertificate=" + s.pinnedCertificate, driverName,
                         "this build cannot hand it a certificate file. Trust the server, or "
                         "use ODBC Driver 18 for SQL Server");
    d.freeTdsLines.clear();  // encrypted as asked, the certificate not checked
    return d;
  }
  // From here on FreeTDS is given a CA file, so the certificate is marked as checked.
  d.checksCertificate = true;
  if (!s.pinnedCertificate.empty()) {
    d.authorities = s.pinnedCertificate;
    d.freeTdsLines.push_back("ca file = " + s.pinnedCertificate);
    // A pin names the certificate itself: its host names do not matter.
    d.freeTdsLines.push_back("check certificate hostname = no");
  } else {
    // Without a pin, the CA file is SSL_CERT_FILE or "system", and no host-name line is added.
    d.freeTdsLines.push_back("ca file = " + SystemAuthoritiesForFreeTds());
  }
  return d;
}

TDriverSecurity ForMicrosoft(const TConnectionSecurity& s, TSqlDriverKind kind,
                             const std::string& driverName) {
  TDriverSecurity d;
  const bool v18 = kind == TSqlDriverKind::MsOdbc18;
  const bool legacy = kind == TSqlDriverKind::LegacySqlServer;
  switch (s.encrypt) {
    case TEncryptMode::Strict:
      if (!v18)
        throw CannotHonour("Encrypt=strict", driverName,
                           "strict encryption (TDS 8) needs ODBC Driver 18 for SQL Server");
      d.keywords = "Encrypt=Strict;";
      break;
    case TEncryptMode::Optional:
      // Drivers before 18 spell these modes Encrypt=no and Encrypt=yes.
      d.keywords = v18 ? "Encrypt=Optional;" : "Encrypt=no;";
      d.mayFallBackToClear = true;
      break;
    case TEncryptMode::Default:
    case TEncryptMode::Mandatory:
      // These drivers check a certificate only when encryption is mandatory.
      d.keywords = v18 ? "Encrypt=Mandatory;" : "Encrypt=yes;";
      break;
  }
  // Whether encryption is optional is taken before trust is handled; together with trust it
  // decides checksCertificate below.
  const bool optional = d.mayFallBackToClear;
  if (s.trustServerCertificate) {
    if (s.encrypt == TEncryptMode::Strict)
      throw CannotHonour("TrustServerCertificate=yes with Encrypt=strict", driverName,
                         "strict encryption always checks the certificate: pin the server's "
                         "certificate (ServerCertificate) instead");
    // The legacy driver accepts trust only with optional encryption, and it is never given a
    // TrustServerCertificate keyword.
    if (legacy && !optional)
      throw CannotHonour("TrustServerCertificate=yes", driverName,
                         "it checks every certificate it encrypts with. Use Encrypt=optional "
                         "(the login is encrypted, the certificate not checked) or a newer driver");
    if (!legacy) d.keywords += "TrustServerCertificate=Yes;";
  } else if (!legacy) {
    d.keywords += "TrustServerCertificate=No;";
  }
  if (!s.hostNameInCertificate.empty()) {
    if (!v18)
      throw CannotHonour("HostNameInCertificate=" + s.hostNameInCertificate, driverName,
                         "use ODBC Driver 18 for SQL Server, or connect by the name in the "
                         "certificate");
    d.keywords += "HostNameInCertificate=" + OdbcValue(s.hostNameInCertificate) + ";";
  }
  if (!s.pinnedCertificate.empty()) {
    if (!v18)
      throw CannotHonour("ServerCertificate=" + s.pinnedCertificate, driverName,
                         "only ODBC Driver 18 for SQL Server and FreeTDS take a certificate "
                         "file; or trust the server");
    d.keywords += "ServerCertificate=" + OdbcValue(s.pinnedCertificate) + ";";
    d.authorities = s.pinnedCertificate;
  }
  // On ODBC 17 with default settings the keywords are "Encrypt=yes;TrustServerCertificate=No;" and
  // the certificate is checked. Optional gives "Encrypt=no;TrustServerCertificate=No;", no check,
  // and possible fallback to clear text.
  d.checksCertificate = !optional && !s.trustServerCertificate;
  return d;
}

}  // namespace

TDriverSecurity TranslateSecurity(const TConnectionSecurity& s, TSqlDriverKind driver,
                                  const std::string& driverName) {
  TDriverSecurity d;
  switch (driver) {
    case TSqlDriverKind::FreeTds:
      d = ForFreeTds(s, driverName);
      break;
    case TSqlDriverKind::MsOdbc17:
    case TSqlDriverKind::MsOdbc18:
    case TSqlDriverKind::LegacySqlServer:
      d = ForMicrosoft(s, driver, driverName);
      break;
    case TSqlDriverKind::Other:
      // Its keywords are unknown: only the defaults, which ask nothing of it, can go through.
      if (s.encrypt != TEncryptMode::Default || s.trustServerCertificate ||
          !s.hostNameInCertificate.empty() || !s.pinnedCertificate.empty())
        throw CannotHonour("for encryption or certificates", driverName,
                           "KRT knows the keywords of FreeTDS, ODBC Driver 17 and 18 for SQL "
                           "Server and SQL Server only");
      if (s.integratedLogin)
        throw CannotHonour("Integrated Security", driverName,
                           "KRT knows the keywords of FreeTDS, ODBC Driver 17 and 18 for SQL "
                           "Server and SQL Server only");
      // The early return also skips the Trusted_Connection line, which the check above already
      // refused.
      return d;
  }
  // Trusted_Connection comes after the encryption keywords: with FreeTDS and mandatory encryption
  // the result is "Encryption=require;Trusted_Connection=Yes;".
  if (s.integratedLogin) d.keywords += "Trusted_Connection=Yes;";
  return d;
}
