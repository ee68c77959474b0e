// krt-archive: inspect, verify, extract and pack archives without the desktop program.

#include <cstring>
#include <exception>
#include <iostream>

#include "archive_commands.h"
#include "core_dumps.h"
#include "output_file.h"

int main(int argc, char** argv) {
  DisableCoreDumps();
  InstallInterruptCleanup();
  int rc = 1;
  try {
    rc = RunCli(argc, argv, TCliOutput{std::cout, std::cerr});
  } catch (const std::exception& e) {
    // Outputs are removed by their own guards while this unwinds.
    std::cerr << "krt-archive: " << e.what() << '\n';
  }
  std::cout.flush();
  return rc;
}
