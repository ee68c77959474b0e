/*
 * Defines TBackupEngine's destructor, which wipes restorePassword, and its password-block members,
 * each forwarding to the global function of the same name.
 */
#include "jobs/backup.h"

#include "common/platform.h"

TBackupEngine::~TBackupEngine() { SecureWipe(restorePassword); }

std::optional<TPasswordBlock> TBackupEngine::EncryptPassword(const std::string& password) const {
  // The :: prefix is needed because, unqualified, the name would find this member and call itself.
  return ::EncryptPassword(password);
}
std::string TBackupEngine::DecryptPassword(const TPasswordBlock& block) const {
  return ::DecryptPassword(block);
}
std::string TBackupEngine::DecryptPasswordBytes(const TPasswordBlock& block) const {
  return ::DecryptPasswordBytes(block);
}
std::string TBackupEngine::BlockToHex(const TPasswordBlock& block) const {
  return ::BlockToHex(block);
}
std::optional<std::vector<uint8_t>> TBackupEngine::HexToBlock(const std::string& hex) const {
  return ::HexToBlock(hex);
}
