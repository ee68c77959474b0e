// krt-bench-jobs backup DUMP ARCHIVE WORKDIR | restore ARCHIVE TARGET WORKDIR
// The backup and restore jobs themselves (TBackupEngine::MakeBackup / RestoreBackup) in Access
// mode, where the dump is a file copy instead of the server's BACKUP: every file stage the jobs
// run, with their temporaries, renames and flushes.
#include <chrono>
#include <cstdio>
#include <string>

#include "jobs/backup.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr,
                 "usage: krt-bench-jobs backup DUMP ARCHIVE WORKDIR | restore ARCHIVE TARGET "
                 "WORKDIR\n");
    return 2;
  }
  const std::string mode = argv[1];
  TBackupEngine backup;
  backup.ctx.dbType = TDbKind::Access;
  TDbCommand cmd;
  TDbDataSet ds;
  const auto start = std::chrono::steady_clock::now();
  int32_t code = -1;
  if (mode == "backup") {
    backup.ctx.accessDB = argv[2];
    code = backup.MakeBackup(cmd, argv[3], argv[4], true, "vindle_bench").code;
  } else if (mode == "restore") {
    TRestoreRequest request;
    request.archivePath = argv[2];
    request.dbType = TDbKind::Access;
    request.accessDB = argv[3];
    request.workingFolder = argv[4];
    code = backup.RestoreBackup(cmd, ds, request).code;
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "krt-bench-jobs %s: code %d in %.2f s\n", mode.c_str(), code, s);
  return code == 0 ? 0 : 1;
}
