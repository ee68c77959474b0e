#include "os/process.h"
#include "startup.h"

int main(int argc, char** argv) {
  os::DisableCoreDumps();
  return RunProgram(argc, argv);
}
