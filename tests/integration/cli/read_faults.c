/* Test seam loaded with LD_PRELOAD: reads of files whose path ends with KRT_SLOW_READ_SUFFIX take
 * KRT_SLOW_READ_MS milliseconds each, so that a test can act while a stage of a run is under way;
 * reads of files whose path ends with KRT_BAD_READ_SUFFIX return the byte at offset
 * KRT_BAD_READ_OFFSET flipped, as a failing disk would. Every other read is passed through. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef ssize_t (*read_fn)(int, void*, size_t);

static int PathEndsWith(int fd, const char* suffix) {
  if (!suffix || !*suffix) return 0;
  char link[64], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return 0;
  path[n] = '\0';
  const size_t len = strlen(suffix);
  return (size_t)n >= len && strcmp(path + n - len, suffix) == 0;
}

ssize_t read(int fd, void* buf, size_t count) {
  const char* slow = getenv("KRT_SLOW_READ_SUFFIX");
  const char* bad = getenv("KRT_BAD_READ_SUFFIX");
  static read_fn real = NULL;
  if (!real) {
    /* dlsym hands back an object pointer; copy its bytes into the function pointer. */
    void* sym = dlsym(RTLD_NEXT, "read");
    memcpy(&real, &sym, sizeof real);
  }
  if (PathEndsWith(fd, slow)) {
    const char* ms = getenv("KRT_SLOW_READ_MS");
    const long delay = ms ? atol(ms) : 200;
    struct timespec ts = {delay / 1000, (delay % 1000) * 1000000L};
    nanosleep(&ts, NULL);
    /* Small reads, so the stage has many of them. */
    if (count > 4096) count = 4096;
  }
  if (!PathEndsWith(fd, bad)) return real(fd, buf, count);
  const char* at = getenv("KRT_BAD_READ_OFFSET");
  const off_t target = at ? (off_t)atoll(at) : 1000;
  const off_t start = lseek(fd, 0, SEEK_CUR);
  const ssize_t n = real(fd, buf, count);
  if (start >= 0 && n > 0 && target >= start && target < start + n)
    ((unsigned char*)buf)[target - start] ^= 0x5A;
  return n;
}
