/*
 * Turns an OLE DB connection string into the ODBC string a driver takes.
 * ParseOleDbConnectionString splits the text into key/value attributes, FindOleDbAttribute reads
 * them back, and FormatOleDbValue writes a value back in OLE DB form. TranslateToOdbc is the main
 * path: ProviderKind picks Access or SQL Server. For Access, the file path is checked with
 * AccessPathIsPlain and written as DBQ. For SQL Server, ParseDataSource gives the address, the
 * security settings become driver keywords or a FreeTDS section, and the database and login
 * follow. Text that may hold a password is built in a TSecretText and is never quoted in an error.
 */
#include "db/connection_string.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "common/ascii_text.h"

#include "common/platform.h"
#include "common/secret_text.h"
#include "db/connection_security.h"
#include "db/db.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A view, not a copy: the text may be a password.
std::string_view Trim(std::string_view s) {
  // Only space and tab count as blanks, so "  a b\t" becomes "a b", while a newline or other
  // whitespace is kept.
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

bool StartsWithText(const std::string& s, const std::string& prefix) {
  // Only the first prefix.size() characters are compared, so a string shorter than the prefix
  // never matches.
  return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

// Takes the temporary by rvalue so that the extra copy of a possibly secret ODBC value is wiped as
// soon as it has been appended.
void AppendWiped(TSecretText& to, std::string&& part) {
  to.append(part);
  SecureWipe(part);
}

TDbError BadConnectionString(const std::string& why) {
  // The text itself may hold a password: never quote it.
  return TDbError("Invalid connection string: " + why, "08001", 0);
}

}  // namespace

TOleDbAttribute::~TOleDbAttribute() {
  SecureWipe(key);
  SecureWipe(value);
}

std::vector<TOleDbAttribute> ParseOleDbConnectionString(const std::string& text) {
  std::vector<TOleDbAttribute> attrs;
  size_t i = 0;
  const size_t n = text.size();
  // Each pass reads one attribute. Blanks and semicolons are skipped first, so ";;" or a trailing
  // ";" gives no empty attribute.
  while (i < n) {
    while (i < n && (IsBlank(text[i]) || text[i] == ';')) ++i;
    if (i >= n) break;
    TSecretText key;
    bool haveEquals = false;
    while (i < n) {
      if (text[i] == '=') {
        // A doubled "=" stands for one "=" inside the key: "a==b=c" gives key "a=b" with value
        // "c".
        if (i + 1 < n && text[i + 1] == '=') {
          key += '=';
          i += 2;
          continue;
        }
        haveEquals = true;
        ++i;
        break;
      }
      // A ";" before any "=" leaves haveEquals false, so "abc;x=1" throws.
      if (text[i] == ';') break;
      key += text[i++];
    }
    if (!haveEquals) throw BadConnectionString("attribute without a value");
    while (i < n && IsBlank(text[i])) ++i;
    TSecretText value;
    // A value opened with a quote runs to the same quote, and a doubled quote stands for one:
    // 'it''s' gives it's.
    if (i < n && (text[i] == '"' || text[i] == '\'')) {
      const char q = text[i++];
      bool closed = false;
      while (i < n) {
        if (text[i] == q) {
          if (i + 1 < n && text[i + 1] == q) {
            value += q;
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        value += text[i++];
      }
      if (!closed) throw BadConnectionString("unterminated quote");
      while (i < n && IsBlank(text[i])) ++i;
      // After the closing quote only blanks may come before the ";" or the end of the text.
      if (i < n && text[i] != ';') throw BadConnectionString("text after a quoted value");
    } else {
      // An unquoted value ends at the next ";", so it can never hold one, and its outer blanks are
      // trimmed.
      size_t end = text.find(';', i);
      if (end == std::string::npos) end = n;
      value = Trim(std::string_view(text).substr(i, end - i));
      i = end;
    }
    attrs.push_back({std::string(Trim(key)), value.Plain()});
  }
  return attrs;
}

std::optional<std::string> FindOleDbAttribute(const std::vector<TOleDbAttribute>& attrs,
                                              const std::string& key) {
  // One copy of the last match only: each further copy would be one more to wipe.
  for (auto a = attrs.rbegin(); a != attrs.rend(); ++a) {
    // The scan runs from the end, so when a key is given twice the last value wins.
    if (SameText(a->key, key)) return a->value;
  }
  return std::nullopt;
}

std::string FormatOleDbValue(const std::string& value) {
  // An empty value needs no quotes and is returned as it is.
  const bool needsQuotes = value.find_first_of(";\"'") != std::string::npos ||
                           (!value.empty() && (IsBlank(value.front()) || IsBlank(value.back())));
  if (!needsQuotes) return value;
  const bool hasDouble = value.find('"') != std::string::npos;
  const bool hasSingle = value.find('\'') != std::string::npos;
  // The quote not found in the value is used where possible. For example, a"b becomes 'a"b'. When
  // both quote characters appear, " is used and doubled, so a'b"c becomes "a'b""c".
  const char q = (hasDouble && !hasSingle) ? '\'' : '"';
  std::string out;
  // The size covers the worst case: every character doubled plus the two quotes.
  out.reserve(value.size() * 2 + 2);  // never grows: a value may be a password
  out += q;
  for (char c : value) {
    out += c;
    if (c == q) out += q;
  }
  out += q;
  return out;
}

TServerAddress ParseDataSource(const std::string& dataSource) {
  TServerAddress a;
  std::string s(Trim(dataSource));
  if (StartsWithText(s, "tcp:")) s = s.substr(4);
  // The port must be one to five digits within 1 to 65535. The length is checked before stoi, so
  // stoi cannot overflow. "srv,1433" gives port 1433, while "srv,0" and "srv," throw.
  if (size_t comma = s.find(','); comma != std::string::npos) {
    const std::string port(Trim(std::string_view(s).substr(comma + 1)));
    s = std::string(Trim(std::string_view(s).substr(0, comma)));
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }) ||
        std::stoi(port) < 1 || std::stoi(port) > 65535) {
      throw BadConnectionString("the port of the data source is not a number from 1 to 65535");
    }
    a.port = std::stoi(port);
  }
  // The port is split off first, so "host\INST,1500" gives host "host", instance "INST" and port
  // 1500.
  if (size_t slash = s.find('\\'); slash != std::string::npos) {
    a.instance = std::string(Trim(std::string_view(s).substr(slash + 1)));
    s = std::string(Trim(std::string_view(s).substr(0, slash)));
  }
  // An empty host, ".", "(local)" and "localhost" all become 127.0.0.1.
  if (s.empty() || s == "(local)" || s == "." || SameText(s, "localhost") ||
      SameText(s, "(local)")) {
    a.host = "127.0.0.1";
  } else {
    a.host = s;
  }
  return a;
}

bool OdbcCanTake(const std::string& value) {
  // FreeTDS ends a braced value at the first "};" and does not undouble "}}"; MDBTools knows no
  // braces at all (its values are kept plain, see AccessPathIsPlain).
  return value.find("};") == std::string::npos && value.find('\0') == std::string::npos;
}

std::string OdbcValue(const std::string& value) {
  if (!OdbcCanTake(value))
    throw BadConnectionString("a value contains characters the driver cannot take");
  // The wider isspace test applies here, unlike IsBlank: a leading tab or newline also brings
  // braces. A "}" inside is not doubled, which is why OdbcCanTake refuses "};".
  const bool needsBraces =
      value.find_first_of(";{}=") != std::string::npos ||
      (!value.empty() && (std::isspace(static_cast<unsigned char>(value.front())) ||
                          std::isspace(static_cast<unsigned char>(value.back()))));
  if (!needsBraces) return value;
  std::string out;
  out.reserve(value.size() + 2);  // never grows: a value may be a password
  out.append("{").append(value).append("}");
  return out;
}

bool AccessPathIsPlain(const std::string& path) {
  // A path is plain only when it has 1 to 200 characters, contains no "DSN" or "DBQ"
  // (case-sensitive), has no leading whitespace, and is printable ASCII without ";", "{" or "}".
  // So "/data/a b.mdb" is plain, but a path with a non-ASCII letter is not.
  if (path.empty() || path.size() > 200) return false;
  if (path.find("DSN") != std::string::npos || path.find("DBQ") != std::string::npos) return false;
  if (std::isspace(static_cast<unsigned char>(path.front()))) return false;
  return std::all_of(path.begin(), path.end(), [](unsigned char c) {
    return c >= 0x20 && c < 0x7F && c != ';' && c != '{' && c != '}';
  });
}

TDbKind ProviderKind(const std::vector<TOleDbAttribute>& attrs) {
  const std::string provider = FindOleDbAttribute(attrs, "Provider").value_or("");
  // These are prefix tests, so names with a version suffix such as ".4.0" match. A missing
  // Provider reads as "" and throws.
  if (StartsWithText(provider, "Microsoft.Jet.OLEDB") ||
      StartsWithText(provider, "Microsoft.ACE.OLEDB"))
    return TDbKind::Access;
  if (StartsWithText(provider, "SQLOLEDB") || StartsWithText(provider, "SQLNCLI") ||
      StartsWithText(provider, "MSOLEDBSQL"))
    return TDbKind::SqlServer;
  throw BadConnectionString("unknown provider");
}

TOdbcTarget TranslateToOdbc(const std::string& oleDb, const std::string& defaultDatabase,
                            const std::string& sqlServerDriver, const std::string& accessDriver,
                            const std::string& accessPathForDriver) {
  const auto attrs = ParseOleDbConnectionString(oleDb);
  const std::string dataSource = FindOleDbAttribute(attrs, "Data Source").value_or("");
  TOdbcTarget t;
  if (ProviderKind(attrs) == TDbKind::Access) {
    t.kind = TDbKind::Access;
    t.accessPath = dataSource;
    // The replacement path only goes into DBQ; accessPath keeps the file as the string gave it.
    const std::string path = accessPathForDriver.empty() ? dataSource : accessPathForDriver;
    if (!AccessPathIsPlain(path))
      throw BadConnectionString("the database file path needs a plain link");
    // The driver reads Jet files without their database password; nothing else to pass.
    t.odbc = "Driver=" + OdbcValue(accessDriver) + ";DBQ=" + path + ";";
    return t;
  }
  t.kind = TDbKind::SqlServer;
  const TServerAddress a = ParseDataSource(dataSource);
  t.address = a;
  const TConnectionSecurity security = SecurityFromAttributes(attrs);
  const TDriverSecurity driver =
      TranslateSecurity(security, SqlDriverKindOf(sqlServerDriver), sqlServerDriver);
  t.integratedLogin = security.integratedLogin;
  t.checksCertificate = driver.checksCertificate;
  t.mayFallBackToClear = driver.mayFallBackToClear;
  t.authorities = driver.authorities;
  t.pinned = !security.pinnedCertificate.empty();
  t.hostNameInCertificate = security.hostNameInCertificate;
  TSecretText odbc;
  // The driver name is put in braces as it is, without passing through OdbcValue.
  odbc.append("Driver={").append(sqlServerDriver).append("};");
  // Section lines are the host, then the port, or else the instance, or else 1433, then TDS 7.4,
  // then the driver's own lines. Line breaks, "#" and ";" would break the settings file. This
  // error quotes the line, which holds the host or a certificate file, never the login.
  if (!driver.freeTdsLines.empty()) {
    // The CA file can only come from a freetds.conf section, which then says where the server is.
    t.freeTdsSection.push_back("host = " + a.host);
    if (a.port != 0) {
      t.freeTdsSection.push_back("port = " + std::to_string(a.port));
    } else if (!a.instance.empty()) {
      t.freeTdsSection.push_back("instance = " + a.instance);
    } else {
      t.freeTdsSection.push_back("port = 1433");
    }
    t.freeTdsSection.push_back("tds version = 7.4");
    t.freeTdsSection.insert(t.freeTdsSection.end(), driver.freeTdsLines.begin(),
                            driver.freeTdsLines.end());
    for (const std::string& line : t.freeTdsSection)
      if (line.find_first_of("\r\n#;") != std::string::npos)
        throw BadConnectionString(
            "a server name or certificate file holds a line break, \"#\" or "
            "\";\", which a FreeTDS settings file cannot take: " +
            line);
    // With a section, the driver finds the server through the section named here instead of a
    // Server keyword.
    odbc += "Servername=krt;";
  } else if (a.port != 0) {
    // A port goes in as "host,port": Microsoft's drivers ignore a Port keyword, FreeTDS takes both.
    odbc += "Server=" + OdbcValue(a.host + "," + std::to_string(a.port)) + ";";
  } else if (!a.instance.empty()) {
    // No port: the driver asks the SQL Server Browser of the host for the instance's port.
    odbc += "Server=" + OdbcValue(a.host + "\\" + a.instance) + ";";
  } else {
    // With neither port nor instance, the default port is written explicitly.
    odbc += "Server=" + OdbcValue(a.host + ",1433") + ";";
  }
  odbc += driver.keywords;
  // A given default database takes the place of Initial Catalog.
  std::string database = defaultDatabase;
  if (database.empty()) database = FindOleDbAttribute(attrs, "Initial Catalog").value_or("");
  // A name the string cannot carry, containing "};" or a NUL, logs in to master instead. The
  // caller then switches to databaseAfterLogin.
  if (OdbcCanTake(database)) {
    if (!database.empty()) odbc += "Database=" + OdbcValue(database) + ";";
  } else {
    // The name cannot be written into the string; the connection switches to it after login.
    odbc += "Database=master;";
    t.databaseAfterLogin = database;
  }
  // The integrated login ends the string with the same APP and TDS tail as a SQL login, but
  // without UID and PWD.
  if (security.integratedLogin) {
    // The user's own account: no login name or password goes to the driver.
    odbc += "APP=";
    odbc.append(OdbcValue(kOdbcProgramName)).append(";TDS_Version=7.4;ClientCharset=UTF-8;");
    t.odbc = odbc.Plain();
    return t;
  }
  const std::string user = FindOleDbAttribute(attrs, "User ID").value_or("");
  if (!OdbcCanTake(user))
    throw BadConnectionString(
        "the login name contains \"};\", which the SQL Server driver cannot pass on");
  odbc += "UID=";
  AppendWiped(odbc, OdbcValue(user));
  odbc += ";";
  // The password is kept plain in the target so that driver messages can be scrubbed of it.
  t.password = FindOleDbAttribute(attrs, "Password").value_or("");
  if (!OdbcCanTake(t.password))
    throw BadConnectionString(
        "the password contains \"};\", which the SQL Server driver cannot pass on; "
        "give the login a password without it");
  odbc += "PWD=";
  AppendWiped(odbc, OdbcValue(t.password));
  odbc += ";APP=";
  odbc.append(OdbcValue(kOdbcProgramName)).append(";TDS_Version=7.4;ClientCharset=UTF-8;");
  t.odbc = odbc.Plain();
  return t;
}
