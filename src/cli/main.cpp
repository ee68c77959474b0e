// krt-archive: inspect, verify, extract and pack archives without the desktop program; back up,
// restore and test-restore company databases for scheduled and scripted runs.

#include <cstring>
#include <exception>
#include <iostream>

#include "archive_commands.h"
#include "core_dumps.h"
#include "output_file.h"
#include "server_commands.h"
#include "version_text.h"

int main(int argc, char** argv) {
  DisableCoreDumps();
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    // krt-archive keeps no settings file of its own.
    std::cout << VersionText("krt-archive", {});
    return std::cout.flush() ? 0 : 1;
  }
  const bool server = argc > 1 && IsServerCommand(argv[1]);
  const bool status = argc > 1 && std::strcmp(argv[1], "status") == 0;
  if (!server) InstallInterruptCleanup();
  int rc = 1;
  try {
    const TCliOutput io{std::cout, std::cerr};
    rc = server   ? RunServerCommand(argc, argv, io)
         : status ? RunStatusCommand(argc, argv, io)
                  : RunCli(argc, argv, io);
  } catch (const std::exception& e) {
    // Outputs are removed by their own guards while this unwinds.
    std::cerr << "krt-archive: " << e.what() << '\n';
  }
  std::cout.flush();
  return rc;
}
