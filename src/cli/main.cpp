// krt-archive: inspect, verify, extract and pack archives without the desktop program.

#include <cstring>
#include <iostream>

#include "archive_commands.h"
#include "output_file.h"

int main(int argc, char** argv) {
  InstallInterruptCleanup();
  int rc = RunCli(argc, argv, TCliOutput{std::cout, std::cerr});
  std::cout.flush();
  return rc;
}
