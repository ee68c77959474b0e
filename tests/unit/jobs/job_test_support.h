#pragma once
// What the job tests share: scratch folders, file helpers, hand-made archives, a recording UI.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "access_fixtures.h"
#include "job_ui.h"

class TScratchDir {
 public:
  TScratchDir();
  ~TScratchDir();
  TScratchDir(const TScratchDir&) = delete;
  TScratchDir& operator=(const TScratchDir&) = delete;
  // With a trailing '/'.
  const std::string& Path() const { return path_; }
  // A new subfolder, with a trailing '/'.
  std::string Sub(const std::string& name) const;

 private:
  std::string path_;
};

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
bool PathExists(const std::string& path);
// Names in a folder, sorted.
std::vector<std::string> ListDir(const std::string& dir);
// A file of tests/fixtures/access copied to dst, writable by its owner.
void CopyAccessFixture(const std::string& name, const std::string& dst);

// An archive laid out by hand, so that tests can make every kind of wrong one.
struct TArchiveSpec {
  std::string magic = "KVB";
  char kind = 'F';
  uint8_t version = 3;
  std::string dbName = "vindle";  // bytes as stored
  std::string company = "-";
  std::string blockPassword;    // empty: the deployment's pass phrase
  std::string payloadPassword;  // empty: the deployment's pass phrase
  std::string dump = "TAPE a database image";
  // Flip one byte of the encrypted payload at this offset.
  std::optional<size_t> corruptAt;
  // Cut the whole file to this length.
  std::optional<size_t> truncateTo;
};
void WriteCraftedArchive(const std::string& path, const TArchiveSpec& spec);

// Records what the jobs show; wait windows block on a condition like the console one.
class TRecordingJobUi : public IJobUi {
 public:
  std::unique_ptr<IWaitWindow> CreateWaitWindow() override;
  void ShowMessage(const std::string& text) override;
  std::vector<std::string> Messages() const;
  std::vector<std::string> Labels() const;

 private:
  friend class TRecordingWaitWindow;
  mutable std::mutex mutex_;
  std::vector<std::string> messages_;
  std::vector<std::string> labels_;
};
