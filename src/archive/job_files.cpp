#include "archive/job_files.h"

#include "common/os/file_operations.h"

bool CreateJobFile(TFileStream& file, const std::string& path, TFileStream::Mode mode,
                   IJobProgress* progress) {
  // A failure leaves its temporaries by design; the next run of the same archive makes them anew.
  const file_system::TPathFacts facts = file_system::LookAt(path);
  if (facts.regular && facts.links == 1 && facts.ownedByThisUser) file_system::RemoveName(path);
  if (!file.Open(path, mode)) return false;
  ReportFiles(progress, {path});
  return true;
}

bool IsFreeName(const std::string& path) { return !file_system::LookAt(path).exists; }

bool IsServerDump(const std::string& path) {
  const file_system::TPathFacts facts = file_system::LookAt(path);
  return facts.exists && facts.regular && facts.links == 1;
}

void DeleteJobTemporary(const std::string& path, std::vector<std::string>& left) {
  if (!file_system::RemoveName(path)) left.push_back(path + ": " + file_system::LastErrorText());
}

std::string LeftTemporariesDetail(const std::vector<std::string>& left) {
  std::string text;
  for (const std::string& line : left) text += (text.empty() ? "" : "\n") + line;
  return text;
}
