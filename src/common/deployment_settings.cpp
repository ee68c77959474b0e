/*
 * Loads the installation's settings from an INI file and keeps one copy for the whole process.
 * LoadDeploymentSettings checks that the file exists, is a regular file and opens for reading,
 * then reads each key through Required, HexBytes or Word. These throw runtime_error naming the
 * file and the key, and stoul errors become file-level messages. Deployment() loads the file
 * FindDeploymentFile picks on first use, under a mutex, and returns the cached object afterwards;
 * SetDeployment replaces it. The destructor wipes the secret fields.
 */
#include "common/deployment_settings.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "common/file_places.h"
#include "common/ini_file.h"
#include "common/os/file_operations.h"
#include "common/platform.h"

namespace {

constexpr const char* kSection = "Deployment";

std::string Required(const TIniFile& ini, const char* key) {
  auto v = ini.Read(kSection, key);
  if (!v) throw std::runtime_error(ini.FileName() + ": missing key " + key);
  return *v;
}

std::vector<uint8_t> HexBytes(const TIniFile& ini, const char* key) {
  const std::string hex = Required(ini, key);
  // Two hex digits make one byte, so "0a1B" gives 0x0A and 0x1B. An odd length is refused before
  // any parsing.
  if (hex.size() % 2 != 0) throw std::runtime_error(ini.FileName() + ": odd hex length in " + key);
  std::vector<uint8_t> out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

uint16_t Word(const TIniFile& ini, const char* key) {
  const std::string v = Required(ini, key);
  size_t used = 0;
  // Base 0 accepts decimal, hex with 0x, or octal with a leading 0. used must cover the whole
  // text, so "12ab" is refused, and 65535 is the largest value taken.
  unsigned long n = std::stoul(v, &used, 0);
  if (used != v.size() || n > 0xFFFF)
    throw std::runtime_error(ini.FileName() + ": " + key + " is not a 16-bit number");
  return static_cast<uint16_t>(n);
}

std::mutex gMutex;
std::unique_ptr<TDeploymentSettings> gSettings;

}  // namespace

TDeploymentSettings::~TDeploymentSettings() {
  SecureWipe(ArchivePassPhrase);
  SecureWipe(AccessDbPassword);
  SecureWipe(PasswordBlockKey.data(), PasswordBlockKey.size());
  SecureWipe(DefaultConnectionString.data(), DefaultConnectionString.size());
  SecureWipe(AlternateConnectionString.data(), AlternateConnectionString.size());
}

TDeploymentSettings LoadDeploymentSettings(const std::string& path) {
  if (!std::filesystem::exists(path)) throw std::runtime_error(path + ": file not found");
  // An INI file that cannot be read reads as empty, which would only say a key is missing.
  if (!std::filesystem::is_regular_file(path)) throw std::runtime_error(path + ": not a file");
  // Probing with a stream reports a permission problem as such, with the system's error text.
  if (std::ifstream probe(path, std::ios::binary); !probe)
    throw std::runtime_error(path + ": cannot be read: " + file_system::LastErrorText());
  TIniFile ini(path);
  TDeploymentSettings s;
  // stoul failures inside the helpers come out as invalid_argument or out_of_range and are
  // reported without the key's name. The helpers' own runtime_error passes through unchanged.
  try {
    s.ArchivePassPhrase = Required(ini, "ArchivePassPhrase");
    std::vector<uint8_t> key = HexBytes(ini, "PasswordBlockKey");
    // Exactly 16 hex digits fill the 8-byte array.
    if (key.size() != s.PasswordBlockKey.size())
      throw std::runtime_error(path + ": PasswordBlockKey must be 8 bytes (16 hex digits)");
    std::copy(key.begin(), key.end(), s.PasswordBlockKey.begin());
    s.DefaultConnectionString = HexBytes(ini, "DefaultConnectionString");
    s.AlternateConnectionString = HexBytes(ini, "AlternateConnectionString");
    s.AccessDbPassword = Required(ini, "AccessDbPassword");
    s.UnscrambleStart = Word(ini, "UnscrambleStart");
    s.UnscrambleMultiplier = Word(ini, "UnscrambleMultiplier");
    s.UnscrambleAddend = Word(ini, "UnscrambleAddend");
    // Only the two driver names are optional; each falls back to a default.
    s.SqlServerOdbcDriver = ini.ReadString(kSection, "SqlServerOdbcDriver", "FreeTDS");
    s.AccessOdbcDriver = ini.ReadString(kSection, "AccessOdbcDriver", "MDBTools");
  } catch (const std::invalid_argument&) {
    throw std::runtime_error(path + ": malformed value");
  } catch (const std::out_of_range&) {
    throw std::runtime_error(path + ": value out of range");
  }
  return s;
}

const TDeploymentSettings& Deployment() {
  // The mutex makes the first load happen once even when threads ask together. The returned
  // reference stays valid until SetDeployment replaces the object.
  std::lock_guard lock(gMutex);
  if (!gSettings) {
    const std::string path = FindDeploymentFile();
    if (path.empty()) {
      std::string tried;
      for (const std::string& place : DeploymentFileCandidates(ProgramDir()))
        tried += (tried.empty() ? "" : " nor ") + place;
      throw std::runtime_error(std::string(kDeploymentFileName) + " not found: neither " + tried +
                               " exists");
    }
    // The object is stored only after a full parse, so a failed load caches nothing and the next
    // call tries again.
    gSettings = std::make_unique<TDeploymentSettings>(LoadDeploymentSettings(path));
  }
  return *gSettings;
}

void SetDeployment(const TDeploymentSettings& settings) {
  std::lock_guard lock(gMutex);
  gSettings = std::make_unique<TDeploymentSettings>(settings);
}
