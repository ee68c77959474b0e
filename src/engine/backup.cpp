/*
 * Gives TBackup its password-block helpers and its file-info read by forwarding each call to the
 * free function of the same name, and passes pwd to SecureWipe when the object is destroyed.
 */
#include "backup.h"

#include "archive_inspection.h"
#include "platform.h"

TBackup::~TBackup() { SecureWipe(pwd); }

int TBackup::GetFIleInfo(const std::string& filename, TFileInfo& fi) {
  return ::GetFIleInfo(filename, fi);
}

std::optional<TEncPWD2> TBackup::EncPWD2(const std::string& password) const {
  return ::EncPWD2(password);
}
std::string TBackup::DeEncPWD2(const TEncPWD2& block) const { return ::DeEncPWD2(block); }
std::string TBackup::DeEncPWDRBS(const TEncPWD2& block) const { return ::DeEncPWDRBS(block); }
std::string TBackup::BlockToHex(const TEncPWD2& block) const { return ::BlockToHex(block); }
std::optional<std::vector<uint8_t>> TBackup::HexToBlock(const std::string& hex) const {
  return ::HexToBlock(hex);
}
