/*
 * Entry point: turns off core dumps, then runs the whole program.
 */
#include "app/startup.h"
#include "common/os/process.h"

int main(int argc, char** argv) {
  os::DisableCoreDumps();
  return RunProgram(argc, argv);
}
