/* Test seam loaded with LD_PRELOAD: reads of files whose path ends with KRT_SLOW_READ_SUFFIX take
 * KRT_SLOW_READ_MS milliseconds each, so that a test can act while a stage of a run is under way;
 * reads of files whose path ends with KRT_BAD_READ_SUFFIX return the byte at offset
 * KRT_BAD_READ_OFFSET flipped, as a failing disk would; so do reads of files whose path begins
 * with KRT_BAD_READ_PREFIX (a whole folder that hands back other bytes). Every other read is
 * passed through.
 * A rename whose new name ends with KRT_FAIL_RENAME_SUFFIX fails with EACCES, as in a folder whose
 * permissions changed under the run. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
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

static int PathStartsWith(int fd, const char* prefix) {
  if (!prefix || !*prefix) return 0;
  char link[64], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return 0;
  path[n] = '\0';
  return strncmp(path, prefix, strlen(prefix)) == 0;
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
  if (!PathEndsWith(fd, bad) && !PathStartsWith(fd, getenv("KRT_BAD_READ_PREFIX")))
    return real(fd, buf, count);
  const char* at = getenv("KRT_BAD_READ_OFFSET");
  const off_t target = at ? (off_t)atoll(at) : 1000;
  const off_t start = lseek(fd, 0, SEEK_CUR);
  const ssize_t n = real(fd, buf, count);
  if (start >= 0 && n > 0 && target >= start && target < start + n)
    ((unsigned char*)buf)[target - start] ^= 0x5A;
  return n;
}

static int RenameRefused(const char* newpath) {
  const char* suffix = getenv("KRT_FAIL_RENAME_SUFFIX");
  if (!suffix || !*suffix || !newpath) return 0;
  const size_t n = strlen(newpath), len = strlen(suffix);
  return n >= len && strcmp(newpath + n - len, suffix) == 0;
}

typedef int (*rename_fn)(const char*, const char*);
typedef int (*renameat_fn)(int, const char*, int, const char*);

int rename(const char* oldpath, const char* newpath) {
  if (RenameRefused(newpath)) {
    errno = EACCES;
    return -1;
  }
  rename_fn real = NULL;
  void* sym = dlsym(RTLD_NEXT, "rename");
  memcpy(&real, &sym, sizeof real);
  return real(oldpath, newpath);
}

int renameat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath) {
  if (RenameRefused(newpath)) {
    errno = EACCES;
    return -1;
  }
  renameat_fn real = NULL;
  void* sym = dlsym(RTLD_NEXT, "renameat");
  memcpy(&real, &sym, sizeof real);
  return real(olddirfd, oldpath, newdirfd, newpath);
}
