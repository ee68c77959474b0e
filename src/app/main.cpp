#include "core_dumps.h"
#include "startup.h"

int main(int argc, char** argv) {
  DisableCoreDumps();
  return RunProgram(argc, argv);
}
