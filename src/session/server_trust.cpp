/*
 * Reads the settings file's encryption, trust and pinning keys for one SQL Server and renders them
 * as OLE DB attributes. It also adds a server to the trusted list once the user accepts its
 * certificate. The trusted list is a single ";"-separated value, which both reading and storing
 * pass through Split.
 */
#include "session/server_trust.h"

#include "common/ascii_text.h"
#include "common/file_places.h"
#include "common/ini_file.h"
#include "common/trace.h"
#include "db/connection_string.h"

namespace {

const std::string kSection = "Main";
const std::string kTrusted = "DataBaseTrustedServers";

std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> out;
  size_t start = 0;
  // The <= lets the text after the last ";" count, and empty items are dropped, so "a;;b;" gives a
  // and b.
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) out.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace

TServerSecurityChoice ReadServerSecurity(const TSettingsFile& settings, const std::string& server) {
  const TIniFile ini(settings.FileName());
  TServerSecurityChoice c;
  c.encrypt = ini.ReadString(kSection, "DataBaseEncrypt", "");
  for (const std::string& s : Split(ini.ReadString(kSection, kTrusted, "")))
    if (SameText(s, server)) c.trusted = true;
  c.pinnedCertificate = ini.ReadString(kSection, "DataBaseServerCertificate", "");
  c.hostNameInCertificate = ini.ReadString(kSection, "DataBaseHostNameInCertificate", "");
  return c;
}

std::string SecurityAttributes(const TServerSecurityChoice& c) {
  std::string out;
  const auto add = [&out](const std::string& key, const std::string& value) {
    // Empty choices add nothing. The rest are joined by ";", with each value passed through
    // FormatOleDbValue.
    if (!value.empty()) out += (out.empty() ? "" : ";") + key + "=" + FormatOleDbValue(value);
  };
  add("Encrypt", c.encrypt);
  if (c.trusted) add("Trust Server Certificate", "True");
  add("Server Certificate", c.pinnedCertificate);
  add("Host Name In Certificate", c.hostNameInCertificate);
  return out;
}

bool StoreServerTrust(const TSettingsFile& settings, const std::string& server) {
  // A ";" would split the name into two entries and a line break would break the ini line, so such
  // names are refused.
  if (server.empty() || server.find_first_of(";\r\n") != std::string::npos) return false;
  if (!PrepareSettingsFolder(settings.FileName())) return false;
  TIniFile ini(settings.FileName());
  std::string list = ini.ReadString(kSection, kTrusted, "");
  // A server already in the list is not written again, and the call counts as a success.
  for (const std::string& s : Split(list))
    if (SameText(s, server)) return true;
  list += (list.empty() ? "" : ";") + server;
  if (!ini.WriteString(kSection, kTrusted, list)) {
    Trace("settings", "cannot write " + kTrusted + " to " + settings.FileName());
    return false;
  }
  return true;
}

const TCertificateRefused* AsCertificateRefusal(const std::exception& e) {
  return dynamic_cast<const TCertificateRefused*>(&e);
}
