/*
 * Turns the working state's connection inputs into an OLE DB connection string and manages the
 * shared work connection with its command and dataset. ProtectedConnectionString adds the settings
 * file's security attributes to BuildConnectionString's text. OpenWorkConnection and
 * ReviveWorkConnection open w.dbConnection with that string. Secrets pass through TSecretText, and
 * each temporary copy is wiped once it has been used.
 */
#include "session/connection.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "common/ascii_text.h"

#include "common/deployment_settings.h"
#include "common/platform.h"
#include "common/secret_text.h"
#include "common/trace.h"
#include "common/unicode_text.h"
#include "db/connection_string.h"
#include "db/product_schema.h"
#include "i18n/locale_services.h"
#include "session/server_trust.h"

namespace {

// Trim as the configuration window does: every control character and blank goes.
std::string TrimControls(const std::string& s) {
  // Every byte up to and including space, control characters among them, is trimmed, so an
  // all-blank text becomes empty.
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

void AppendWiped(TSecretText& to, std::string&& part) {
  to.append(part);
  SecureWipe(part);
}

std::string SqlServerOwnLogin(const TWorkingState& w) {
  TSecretText s = "Provider=SQLOLEDB.1;Persist Security Info=False;User ID=";
  AppendWiped(s, FormatOleDbValue(w.sqlLogin));
  s += ";Password=";
  AppendWiped(s, FormatOleDbValue(w.sqlPassword));
  s += ";Data Source=";
  AppendWiped(s, FormatOleDbValue(w.serverOrFile));
  return s.Plain();
}

std::string AccessFile(const TWorkingState& w) {
  TSecretText s = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=";
  AppendWiped(s, FormatOleDbValue(w.serverOrFile));
  s += ";Persist Security Info=False";
  // A blank login selects the Jet database password from the deployment settings instead of a User
  // ID and Password pair.
  const std::string user = TrimControls(w.sqlLogin);
  if (!user.empty()) {
    s += ";User ID=";
    AppendWiped(s, FormatOleDbValue(user));
    s += ";Password=";
    AppendWiped(s, FormatOleDbValue(w.sqlPassword));
  } else {
    s += ";Jet OLEDB:Database Password=";
    AppendWiped(s, FormatOleDbValue(Deployment().AccessDbPassword));
  }
  return s.Plain();
}

}  // namespace

std::string UnscrambleText(const uint8_t* bytes, size_t length) {
  const TDeploymentSettings& d = Deployment();
  uint16_t key = d.UnscrambleStart;
  TSecretText out;
  bool ended = false;
  // Each plain byte is the input byte XORed with the key's high byte, and the key then advances
  // from the input byte. With key 0x1234 and input 0x53, the output is 0x53 ^ 0x12 = 0x41.
  for (size_t i = 0; i < length; ++i) {
    const uint8_t b = bytes[i];
    const char c = static_cast<char>(b ^ (key >> 8));
    // The text ends at the first zero byte; later bytes still advance the key but add nothing to
    // out.
    if (c == '\0') ended = true;
    if (!ended) out += c;
    key = static_cast<uint16_t>((key + b) * d.UnscrambleMultiplier + d.UnscrambleAddend);
  }
  if (IsValidUtf8(out)) return out.Plain();
  // Not UTF-8: 8-bit text in the system code page.
  return AnsiToUtf8(out, SystemAnsiCodePage());
}

std::string UnscrambleText(const std::vector<uint8_t>& block) {
  return UnscrambleText(block.data(), block.size());
}

std::vector<uint8_t> ScrambleText(const std::string& text) {
  const TDeploymentSettings& d = Deployment();
  uint16_t key = d.UnscrambleStart;
  std::vector<uint8_t> out;
  out.reserve(text.size() + 1);
  // The key advances from the scrambled byte b, not the plain one, just as UnscrambleText advances
  // it, so the two stay in step.
  const auto put = [&](uint8_t plain) {
    const uint8_t b = static_cast<uint8_t>(plain ^ (key >> 8));
    out.push_back(b);
    key = static_cast<uint16_t>((key + b) * d.UnscrambleMultiplier + d.UnscrambleAddend);
  };
  for (char c : text) put(static_cast<uint8_t>(c));
  // The closing zero marks the end for UnscrambleText, which drops it and anything after it.
  put(0);
  return out;
}

std::string BuildConnectionString(const TWorkingState& w) {
  switch (w.dbType) {
    case TDbKind::SqlServer: {
      if (!w.useBuiltInConnectionStrings) return SqlServerOwnLogin(w);
      const TDeploymentSettings& d = Deployment();
      // Any version other than 2 selects the default built-in string.
      if (w.connectionStringVersion != 2) return UnscrambleText(d.DefaultConnectionString);
      std::string s = UnscrambleText(d.AlternateConnectionString);
      // The alternate string loses everything from its first "Initial" onward, and that part is
      // wiped before the resize. A string without "Initial" is returned whole.
      if (size_t cut = s.find("Initial"); cut != std::string::npos) {
        SecureWipe(s.data() + cut, s.size() - cut);
        s.resize(cut);
      }
      return s;
    }
    case TDbKind::Access:
      return AccessFile(w);
    default:
      return {};
  }
}

std::string ProtectedConnectionString(TWorkingState& w, const TSettingsFile& settings) {
  std::string text = BuildConnectionString(w);
  if (w.dbType != TDbKind::SqlServer) return text;
  // The settings file's encryption and trust for this server replace the string's own.
  const TServerSecurityChoice choice = ReadServerSecurity(settings, w.serverOrFile);
  // This flag is set on each SQL Server call, even when no attributes follow, so it matches the
  // latest read for this server.
  w.serverTrustedUnchecked = choice.trusted;
  const std::string security = SecurityAttributes(choice);
  if (security.empty()) return text;
  // One allocation of the whole: growing the string would leave copies of the password.
  std::string joined;
  joined.reserve(text.size() + 1 + security.size());
  joined.append(text).append(";").append(security);
  SecureWipe(text);
  return joined;
}

void DropConnection(TWorkingState& w) {
  if (!w.dbConnection) return;
  // The command and dataset are detached before the reset only when they point at this connection,
  // so neither keeps a pointer to the freed object.
  if (w.dbCommand.Connection() == w.dbConnection.get()) w.dbCommand.SetConnection(nullptr);
  if (w.dbDataSet.Connection() == w.dbConnection.get()) w.dbDataSet.SetConnection(nullptr);
  w.dbConnection->Close();
  w.dbConnection.reset();
}

TProductUsers ConnectedUserCount(TWorkingState& w) {
  if (w.dbType != TDbKind::SqlServer) return {};
  try {
    w.dbCommand.SetCommandText(ProductUserCountQuery());
    w.dbDataSet.Attach(w.dbCommand.Execute());
    w.dbDataSet.First();
    return {w.dbDataSet.FieldByName(kUserCountColumn).AsInteger(), {}};
  } catch (const std::exception& e) {
    Trace("connection", std::string("the query of product users failed: ") + e.what());
    return {0, e.what()};
  }
}

bool IsLocalServer(const std::string& instance) {
  const size_t slash = instance.find('\\');
  // The host is the text before the first backslash, or empty when there is none. (local)\X counts
  // as local, and so does PC1\X on a computer named pc1, since both sides are upper-cased.
  const std::string host = slash == std::string::npos ? std::string() : instance.substr(0, slash);
  if (host == "(local)") return true;
  return AsciiUpper(host) == AsciiUpper(ComputerName());
}

bool OpenWorkConnection(TWorkingState& w, std::string* error, const TSettingsFile& settings) {
  try {
    if (!w.dbConnection) w.dbConnection = std::make_unique<TDbConnection>();
    // An existing connection object is closed and reused, so w.dbConnection keeps pointing at the
    // same object.
    w.dbConnection->Close();
    std::string text = ProtectedConnectionString(w, settings);
    w.dbConnection->SetConnectionString(text);
    SecureWipe(text);
    if (w.dbType == TDbKind::SqlServer) w.dbConnection->SetDefaultDatabase("master");
    w.dbConnection->Open();
    w.dbCommand.SetConnection(w.dbConnection.get());
    return true;
  } catch (const std::exception& e) {
    Trace("connection", std::string("opening the work connection failed: ") + e.what());
    if (error) *error = e.what();
    return false;
  }
}

TWorkConnection ReviveWorkConnection(TWorkingState& w, std::string* error) {
  // An Access connection is a local file: nothing between it and the program can drop it.
  if (w.dbType != TDbKind::SqlServer) return TWorkConnection::Alive;
  if (w.dbConnection && w.dbConnection->Connected()) {
    try {
      // This is a cheap probe. Only an error that IsConnectionLost judges a lost link leads to
      // reopening; any other error counts as alive.
      w.dbConnection->Run("SELECT 1", kLoginTimeoutSeconds);
      return TWorkConnection::Alive;
    } catch (const std::exception& e) {
      if (!IsConnectionLost(e)) return TWorkConnection::Alive;
      Trace("connection", "the work connection is lost (" + ErrorTraceText(e) +
                              "); opening it again before the job");
    }
  }
  std::string why;
  // This point is reached with no connection, a closed one or a lost one. It reopens with the
  // default settings file, because no settings argument is passed.
  if (!OpenWorkConnection(w, &why)) {
    if (error) *error = why;
    return TWorkConnection::Unreachable;
  }
  Trace("connection", "the work connection is open again");
  return TWorkConnection::Reopened;
}
