// A preload library that makes one file-system call of quota-courier fail, to show what the
// helper leaves behind when its disk lets it down.
//
// LUMO_FAIL_CALL="<call>:<n>" picks the n-th call (from 1) of one kind, "<call>:<n>+" that
// one and every later one, counting only calls
// on the helper's hidden temporary files (".<name>.<uuid>.tmp"):
//   write       fails with ENOSPC          fsync   fails with EIO
//   rename      fails with EIO (renameat too)
//   short       writes a single byte (a partial write)
// Every other process (the official program inherits the environment) is left alone.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int matchesTemporary(const char* path) {
  const char* name = strrchr(path, '/');
  name = name ? name + 1 : path;
  size_t length = strlen(name);
  return name[0] == '.' && length > 4 && strcmp(name + length - 4, ".tmp") == 0;
}

static int fdIsTemporary(int fd) {
  char link[64];
  char target[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return 0;
  target[n] = '\0';
  return matchesTemporary(target);
}

// True when this call is the chosen one of `kind`.
static int chosen(const char* kind) {
  static int count;
  const char* rule = getenv("LUMO_FAIL_CALL");
  if (rule == NULL || strcmp(program_invocation_short_name, "quota-courier") != 0) return 0;
  const char* colon = strchr(rule, ':');
  if (colon == NULL || (size_t)(colon - rule) != strlen(kind) ||
      strncmp(rule, kind, (size_t)(colon - rule)) != 0) {
    return 0;
  }
  char* end = NULL;
  long n = strtol(colon + 1, &end, 10);
  ++count;
  return *end == '+' ? count >= n : count == n;
}

// The next definition of a call (the C library's, or the sanitizer's in front of it); stored
// through a void pointer because ISO C has no cast from an object to a function pointer.
ssize_t write(int fd, const void* buffer, size_t size) {
  static ssize_t (*next)(int, const void*, size_t);
  if (next == NULL) *(void**)&next = dlsym(RTLD_NEXT, "write");
  if (fdIsTemporary(fd)) {
    if (chosen("write")) {
      errno = ENOSPC;
      return -1;
    }
    if (size > 1 && chosen("short")) return next(fd, buffer, 1);
  }
  return next(fd, buffer, size);
}

int fsync(int fd) {
  static int (*next)(int);
  if (next == NULL) *(void**)&next = dlsym(RTLD_NEXT, "fsync");
  if (fdIsTemporary(fd) && chosen("fsync")) {
    errno = EIO;
    return -1;
  }
  return next(fd);
}

int rename(const char* from, const char* to) {
  static int (*next)(const char*, const char*);
  if (next == NULL) *(void**)&next = dlsym(RTLD_NEXT, "rename");
  if (matchesTemporary(from) && chosen("rename")) {
    errno = EIO;
    return -1;
  }
  return next(from, to);
}

// The helper renames relative to its mailbox descriptor; the same rule counts both forms.
int renameat(int fromDirectory, const char* from, int toDirectory, const char* to) {
  static int (*next)(int, const char*, int, const char*);
  if (next == NULL) *(void**)&next = dlsym(RTLD_NEXT, "renameat");
  if (matchesTemporary(from) && chosen("rename")) {
    errno = EIO;
    return -1;
  }
  return next(fromDirectory, from, toDirectory, to);
}
