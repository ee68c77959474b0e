#pragma once
// For tests of a job that cannot delete one of its temporaries, as when the folder's permissions
// changed under the run (which root, who runs the tests, does not feel). Once the job has named
// the file whose name ends with the given suffix and the job's data flows, the file is moved
// aside (the job keeps writing and reading it through its open descriptor) and a folder that is
// not empty takes its name: deleting that name then fails (EISDIR). The folder and the moved file
// are removed when the object goes.

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "archive/job_progress.h"

class TUndeletableTemporary : public IJobProgress {
 public:
  explicit TUndeletableTemporary(std::string suffix) : suffix_(std::move(suffix)) {}
  ~TUndeletableTemporary() override {
    std::error_code ignored;
    if (!pinned_.empty()) {
      std::filesystem::remove_all(pinned_, ignored);
      std::filesystem::remove(pinned_ + ".moved", ignored);
    }
  }
  TUndeletableTemporary(const TUndeletableTemporary&) = delete;
  TUndeletableTemporary& operator=(const TUndeletableTemporary&) = delete;

  // The temporary made undeletable; empty while none was.
  const std::string& Path() const { return pinned_; }

  void StageStarted(TJobStage, uint64_t) override {}
  void BytesDone(uint64_t) override {
    if (!pinned_.empty() || named_.empty()) return;
    std::error_code error;
    std::filesystem::rename(named_, named_ + ".moved", error);
    if (error) return;
    std::filesystem::create_directory(named_, error);
    std::filesystem::create_directory(named_ + "/inside", error);
    pinned_ = named_;
  }
  void FilesNamed(const std::vector<std::string>& paths) override {
    for (const std::string& path : paths)
      if (path.size() >= suffix_.size() &&
          path.compare(path.size() - suffix_.size(), suffix_.size(), suffix_) == 0)
        named_ = path;
  }
  bool StopRequested() const override { return false; }

 private:
  std::string suffix_;
  std::string named_;
  std::string pinned_;
};
