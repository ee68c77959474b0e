// krt-bench-jobfiles DUMP WORKDIR: runs the backup and the restore file stages one at a time
// (dump -> .tmp -> .tmp.enc -> archive, and back), timing each: what each stage of the one pass
// costs on its own.
#include <chrono>
#include <cstdio>
#include <string>

#include "archive/archive_format.h"
#include "archive/cipher.h"
#include "archive/codec.h"
#include "archive/file_stream.h"

namespace {

using Clock = std::chrono::steady_clock;

// Times one stage by scope: start is taken at construction and the line is printed by the
// destructor. A stage that returns through Fail is still printed. The rate is computed from the
// stage's input bytes.
struct Stage {
  const char* name;
  Clock::time_point start = Clock::now();
  uint64_t bytes;
  Stage(const char* n, uint64_t b) : name(n), bytes(b) {}
  ~Stage() {
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%-28s %10.1f MB/s  %7.2f s  (%llu bytes in)\n", name,
                static_cast<double>(bytes) / 1e6 / s, s, static_cast<unsigned long long>(bytes));
  }
};

int Fail(const char* what) {
  std::fprintf(stderr, "krt-bench-jobfiles: %s failed\n", what);
  return 1;
}

// A path that cannot be opened, or whose size is unknown, counts as 0 bytes.
uint64_t SizeOf(const std::string& path) {
  TFileStream f(path, TFileStream::Mode::Read);
  return f.Size().value_or(0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: krt-bench-jobfiles DUMP WORKDIR\n");
    return 2;
  }
  // dir gets a slash appended, so WORKDIR is given without one.
  const std::string dump = argv[1], dir = std::string(argv[2]) + "/";
  const std::string archive = dir + "bench.kbk", tmp = archive + ".tmp", enc = archive + ".tmp.enc",
                    restored = dir + "restored.bak";
  const std::string password = "bench-pass";
  // One key serves both the encrypt and the decrypt stage, so the restore can read what the backup
  // wrote.
  const TArchiveKey key = DeriveArchiveKey(password);
  // If the dump cannot be sized, dumpSize is 0. Then the totals divide by it and the final size
  // check compares against 0.
  const uint64_t dumpSize = SizeOf(dump);
  // Files are made new, never written over: an earlier run's go first.
  for (const std::string& f : {archive, tmp, enc, restored}) DeleteFileIfExists(f);
  // The backup total, t0 to t1, covers all three backup stages and the deletion of their
  // temporaries.
  const auto t0 = Clock::now();
  {
    Stage s("backup: compress", dumpSize);
    TFileStream in(dump, TFileStream::Mode::Read), out(tmp, TFileStream::Mode::Create);
    // Each stage sits in its own block, so its streams are destroyed before the next stage sizes
    // and opens the file.
    if (!MakeArchiveCodec()->Compress(in, out) || !out.Close()) return Fail("compress");
  }
  {
    // Sized after the compress block has closed tmp, so n is the full compressed size.
    const uint64_t n = SizeOf(tmp);
    Stage s("backup: encrypt", n);
    TFileStream in(tmp, TFileStream::Mode::Read), out(enc, TFileStream::Mode::Create);
    TCbcCipher c(key);
    if (!EncryptStream(c, in, out, n) || !out.Close()) return Fail("encrypt");
  }
  {
    const uint64_t n = SizeOf(enc);
    Stage s("backup: header + copy", n);
    TFileStream in(enc, TFileStream::Mode::Read), out(archive, TFileStream::Mode::Create);
    TArchiveHeaderFields h;
    h.dbName = "vindle_bench";
    h.passwordBlock = EncryptPassword(password, TPasswordBlockKey{1, 2, 3, 4, 5, 6, 7, 8}).value();
    // The archive is the header followed by the encrypted bytes, copied unchanged.
    if (WriteArchiveHeader(out, h) != THeaderWriteStep::None || !CopyBytes(in, out, n) ||
        !out.Close())
      return Fail("archive");
  }
  // Temporaries are removed before the restore, because it creates them anew in Create mode.
  DeleteFileIfExists(tmp);
  DeleteFileIfExists(enc);
  const auto t1 = Clock::now();
  uint64_t payload = 0;
  {
    const uint64_t n = SizeOf(archive);
    Stage s("restore: header + copy", n);
    TFileStream in(archive, TFileStream::Mode::Read), out(enc, TFileStream::Mode::Create);
    TArchiveHeader h;
    if (ReadAcceptedHeader(in, h) != THeaderRefusal::None) return Fail("header");
    // payload is everything after the header, i.e. the encrypted bytes. Example: a 1000-byte
    // archive with a 64-byte header gives 936.
    payload = n - h.headerLength;
    if (!CopyBytes(in, out, payload) || !out.Close()) return Fail("copy");
  }
  {
    Stage s("restore: decrypt", payload);
    TFileStream in(enc, TFileStream::Mode::Read), out(tmp, TFileStream::Mode::Create);
    TCbcCipher c(key);
    if (!DecryptStream(c, in, out, payload) || !out.Close()) return Fail("decrypt");
  }
  {
    // The count shown is payload, not the size of the decrypted tmp file the stage actually reads.
    Stage s("restore: inflate", payload);
    TFileStream in(tmp, TFileStream::Mode::Read), out(restored, TFileStream::Mode::Create);
    if (!MakeArchiveCodec()->Decompress(in, out) || !out.Close()) return Fail("inflate");
  }
  const auto t2 = Clock::now();
  DeleteFileIfExists(tmp);
  DeleteFileIfExists(enc);
  auto secs = [](auto a, auto b) { return std::chrono::duration<double>(b - a).count(); };
  // Both totals divide dumpSize by their time, so backup and restore rates are given in the same
  // dump bytes.
  std::printf("%-28s %10.1f MB/s  %7.2f s\n", "backup total (dump bytes)",
              static_cast<double>(dumpSize) / 1e6 / secs(t0, t1), secs(t0, t1));
  std::printf("%-28s %10.1f MB/s  %7.2f s\n", "restore total (dump bytes)",
              static_cast<double>(dumpSize) / 1e6 / secs(t1, t2), secs(t1, t2));
  std::printf("ratio archive/dump: %.4f\n",
              static_cast<double>(SizeOf(archive)) / static_cast<double>(dumpSize));
  // Compares only the restored size with the dump size, not the contents.
  return SizeOf(restored) == dumpSize ? 0 : Fail("size check");
}
