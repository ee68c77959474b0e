#include "backup.h"

#include "platform.h"

TBackup::~TBackup() { SecureWipe(pwd); }

int32_t TBackup::MakeBackup(TDbCommand&, const std::string&, const std::string&, bool,
                            const std::string&) {
  return 1;
}

int32_t TBackup::ReBackup(TDbCommand&, TDbDataSet&, const std::string&, bool) { return 21; }

int32_t TBackup::Restore2(TDbCommand&, TDbDataSet&, const std::string&, int32_t,
                          const std::string&) {
  return 21;
}

void TBackup::RestoreLAN(TDbCommand&, TDbDataSet&, const std::string&, int32_t& restoreResult,
                         int32_t, const std::string&, const std::string&) {
  restoreResult = 24;
}

int32_t TBackup::GetBackupSettings(TDbCommand&, TDbDataSet&) { return 1; }

int TBackup::GetFIleInfo(const std::string&, TFileInfo&) { return -1; }

TEncPWD2 TBackup::EncPWD2(const std::string&) const { return {}; }
std::string TBackup::DeEncPWD2(const TEncPWD2&) const { return {}; }
std::string TBackup::DeEncPWDRBS(const TEncPWD2&) const { return {}; }
std::string TBackup::BlockToHex(const TEncPWD2&) const { return {}; }
std::vector<uint8_t> TBackup::HexToBlock(const std::string&) const { return {}; }
