// krt-bench-gen FILE SIZE_MB: writes the deterministic database-like file the benches use.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "archive/file_stream.h"
#include "dump_generator.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: krt-bench-gen FILE SIZE_MB\n");
    return 2;
  }
  const uint64_t size = std::strtoull(argv[2], nullptr, 10) * 1024 * 1024;
  TDumpGenerator gen(size);
  DeleteFileIfExists(argv[1]);  // a new file is made, never one written over
  TFileStream out(argv[1], TFileStream::Mode::Create);
  if (!out.IsOpen() || !CopyBytes(gen, out, size) || !out.Close()) {
    std::fprintf(stderr, "krt-bench-gen: cannot write %s: %s\n", argv[1], out.LastError().c_str());
    return 1;
  }
  return 0;
}
