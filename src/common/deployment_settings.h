#pragma once
// Values that come with an installation rather than from the user. They live in the file
// kervolund-deploy.ini beside the program or in the system configuration folder (see
// file_places.h); no key or password is written into the code.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct TDeploymentSettings {
  std::string ArchivePassPhrase;                   // password of every backup
  std::array<uint8_t, 8> PasswordBlockKey{};       // key of the 128-byte password blocks
  std::vector<uint8_t> DefaultConnectionString;    // scrambled, see UnscrambleText
  std::vector<uint8_t> AlternateConnectionString;  // scrambled
  std::string AccessDbPassword;                    // Jet database password of the Access file
  uint16_t UnscrambleStart = 0;
  uint16_t UnscrambleMultiplier = 0;
  uint16_t UnscrambleAddend = 0;
  std::string SqlServerOdbcDriver = "FreeTDS";
  std::string AccessOdbcDriver = "MDBTools";

  // Wipes the secrets from memory.
  ~TDeploymentSettings();
  TDeploymentSettings() = default;
  TDeploymentSettings(const TDeploymentSettings&) = default;
  TDeploymentSettings& operator=(const TDeploymentSettings&) = default;
};

// Name of the file.
inline constexpr const char* kDeploymentFileName = "kervolund-deploy.ini";

// Reads the file; throws std::runtime_error naming the file and the key when a required key is
// missing or malformed.
TDeploymentSettings LoadDeploymentSettings(const std::string& path);

// The process-wide settings. The first call loads the file FindDeploymentFile gives unless
// SetDeployment was called before.
const TDeploymentSettings& Deployment();
void SetDeployment(const TDeploymentSettings& settings);
