/* Fault injection for the end-to-end tests: loaded with LD_PRELOAD, it stands
 * in front of the C library's file, mapping and thread calls, counts every call
 * the program makes to each of them and makes a chosen one fail.
 *
 * Set in the environment of the program under test:
 *   FAULT_CALL    the call to fail: open, openat, close, read, pread, write,
 *                 pwrite, lseek, ftruncate, fstat, mmap, munmap, fsync,
 *                 fdatasync, rename, renameat, unlink, pthread_create, fopen,
 *                 fdopen, fread, fwrite, fflush, fclose
 *   FAULT_AT      which call of it fails, counted from 1
 *   FAULT_MODE    "once" (only that call, the default) or "from" (that call
 *                 and every later one)
 *   FAULT_ERRNO   EIO (the default), ENOSPC, EFBIG, ENOMEM, EAGAIN or a number
 *   FAULT_ACTION  "fail" (the default) or "kill": the process sends itself
 *                 SIGKILL in place of the call, to stop it at that very point
 *   FAULT_CALLS   a file that receives, when the program exits normally, a
 *                 line "NAME NUMBER SITE" for each call made: SITE is a digest
 *                 of the call stack, which tells the code paths a call is
 *                 made from apart (the first calls are logged, up to 65536)
 *
 * Only calls the program makes through the dynamic linker are seen: the C
 * library's own internal calls (stdio's reads and writes, malloc's mappings)
 * are not, which is why the stdio functions are interposed as well.
 *
 * A failed call behaves as the system's would: close still releases the
 * descriptor and fclose the stream, a failed stdio read or write leaves the
 * stream's error flag set, pthread_create returns the error number. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

enum call {
  C_OPEN,
  C_OPENAT,
  C_CLOSE,
  C_READ,
  C_PREAD,
  C_WRITE,
  C_PWRITE,
  C_LSEEK,
  C_FTRUNCATE,
  C_FSTAT,
  C_MMAP,
  C_MUNMAP,
  C_FSYNC,
  C_FDATASYNC,
  C_RENAME,
  C_RENAMEAT,
  C_UNLINK,
  C_PTHREAD_CREATE,
  C_FOPEN,
  C_FDOPEN,
  C_FREAD,
  C_FWRITE,
  C_FFLUSH,
  C_FCLOSE,
  C_COUNT
};

static const char* const names[C_COUNT] = {
    "open",      "openat",         "close", "read",   "pread", "write",     "pwrite", "lseek",
    "ftruncate", "fstat",          "mmap",  "munmap", "fsync", "fdatasync", "rename", "renameat",
    "unlink",    "pthread_create", "fopen", "fdopen", "fread", "fwrite",    "fflush", "fclose"};

static unsigned long counts[C_COUNT];

/* The calls made, in order, when FAULT_CALLS asks for them. */
enum { kMostLogged = 65536 };
static struct logged {
  unsigned char call;
  unsigned long number, site;
} logged[kMostLogged];
static unsigned long nlogged;
static int logging;

/* The fault chosen by the environment, read once. */
static struct {
  int ready, call, from, err, kill;
  unsigned long at;
} fault = {0, -1, 0, EIO, 0, 0};

static int errnamed(const char* text) {
  static const struct {
    const char* name;
    int value;
  } known[] = {{"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EFBIG", EFBIG},  {"ENOMEM", ENOMEM},
               {"EAGAIN", EAGAIN}, {"EINTR", EINTR},   {"EACCES", EACCES}};
  for (size_t i = 0; i < sizeof known / sizeof known[0]; ++i)
    if (strcmp(text, known[i].name) == 0) return known[i].value;
  int value = atoi(text);
  return value > 0 ? value : EIO;
}

static void configure(void) {
  const char* call = getenv("FAULT_CALL");
  const char* at = getenv("FAULT_AT");
  const char* mode = getenv("FAULT_MODE");
  const char* err = getenv("FAULT_ERRNO");
  const char* action = getenv("FAULT_ACTION");
  if (call != NULL && at != NULL) {
    for (int i = 0; i < C_COUNT; ++i)
      if (strcmp(call, names[i]) == 0) fault.call = i;
    fault.at = strtoul(at, NULL, 10);
  }
  fault.from = mode != NULL && strcmp(mode, "from") == 0;
  if (err != NULL) fault.err = errnamed(err);
  fault.kill = action != NULL && strcmp(action, "kill") == 0;
}

static unsigned long stackdigest(void);

__attribute__((constructor)) static void start(void) {
  configure();
  if (getenv("FAULT_CALLS") != NULL) {
    logging = 1;
    stackdigest(); /* loads the unwinder before the program runs */
  }
  __atomic_store_n(&fault.ready, 1, __ATOMIC_RELEASE);
}

/* A digest of the stack above this library: each return address as an offset
 * into its own module, so that it is the same in every run of the program. */
static unsigned long stackdigest(void) {
  static Dl_info self;
  if (self.dli_fbase == NULL) dladdr((void*)&stackdigest, &self);
  void* frames[24];
  int depth = backtrace(frames, 24);
  unsigned long digest = 14695981039346656037UL;
  for (int i = 0; i < depth; ++i) {
    Dl_info info;
    if (dladdr(frames[i], &info) == 0 || info.dli_fbase == self.dli_fbase) continue;
    digest ^= (unsigned long)((char*)frames[i] - (char*)info.dli_fbase);
    digest *= 1099511628211UL;
  }
  return digest;
}

/* Counts one call of `which`; true when this one is to fail (errno is then
 * set). With FAULT_ACTION=kill the process ends here instead. */
static int hit(enum call which) {
  if (!__atomic_load_n(&fault.ready, __ATOMIC_ACQUIRE)) return 0;
  unsigned long n = __atomic_add_fetch(&counts[which], 1, __ATOMIC_RELAXED);
  if (logging) {
    unsigned long at = __atomic_fetch_add(&nlogged, 1, __ATOMIC_RELAXED);
    if (at < kMostLogged) logged[at] = (struct logged){which, n, stackdigest()};
  }
  if ((int)which != fault.call || fault.at == 0) return 0;
  if (n != fault.at && !(fault.from && n > fault.at)) return 0;
  if (fault.kill) kill(getpid(), SIGKILL);
  errno = fault.err;
  return 1;
}

/* The next definition of `name` after this library: the C library's. */
static void* next(const char* name) {
  void* fn = dlsym(RTLD_NEXT, name);
  if (fn == NULL) abort();
  return fn;
}
#define REAL(name)                      \
  static __typeof__(&name) real_##name; \
  if (real_##name == NULL) real_##name = (__typeof__(&name))next(#name)

__attribute__((destructor)) static void finish(void) {
  const char* path = getenv("FAULT_CALLS");
  __atomic_store_n(&fault.ready, 0, __ATOMIC_RELEASE);
  if (path == NULL) return;
  FILE* out = fopen(path, "w");
  if (out == NULL) return;
  unsigned long n = nlogged < kMostLogged ? nlogged : kMostLogged;
  for (unsigned long i = 0; i < n; ++i)
    fprintf(out, "%s %lu %016lx\n", names[logged[i].call], logged[i].number, logged[i].site);
  fclose(out);
}

static mode_t modearg(int flags, va_list args) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
}

int open(const char* path, int flags, ...) {
  REAL(open);
  va_list args;
  va_start(args, flags);
  mode_t mode = modearg(flags, args);
  va_end(args);
  if (hit(C_OPEN)) return -1;
  return real_open(path, flags, mode);
}
int open64(const char* path, int flags, ...) __attribute__((alias("open")));

int openat(int dir, const char* path, int flags, ...) {
  REAL(openat);
  va_list args;
  va_start(args, flags);
  mode_t mode = modearg(flags, args);
  va_end(args);
  if (hit(C_OPENAT)) return -1;
  return real_openat(dir, path, flags, mode);
}
int openat64(int dir, const char* path, int flags, ...) __attribute__((alias("openat")));

int close(int fd) {
  REAL(close);
  if (hit(C_CLOSE)) {
    /* Linux releases the descriptor whatever close reports. */
    int err = errno;
    real_close(fd);
    errno = err;
    return -1;
  }
  return real_close(fd);
}

ssize_t read(int fd, void* buf, size_t size) {
  REAL(read);
  if (hit(C_READ)) return -1;
  return real_read(fd, buf, size);
}

ssize_t pread(int fd, void* buf, size_t size, off_t at) {
  REAL(pread);
  if (hit(C_PREAD)) return -1;
  return real_pread(fd, buf, size, at);
}
ssize_t pread64(int fd, void* buf, size_t size, off_t at) __attribute__((alias("pread")));

ssize_t write(int fd, const void* buf, size_t size) {
  REAL(write);
  if (hit(C_WRITE)) return -1;
  return real_write(fd, buf, size);
}

ssize_t pwrite(int fd, const void* buf, size_t size, off_t at) {
  REAL(pwrite);
  if (hit(C_PWRITE)) return -1;
  return real_pwrite(fd, buf, size, at);
}
ssize_t pwrite64(int fd, const void* buf, size_t size, off_t at) __attribute__((alias("pwrite")));

off_t lseek(int fd, off_t at, int whence) {
  REAL(lseek);
  if (hit(C_LSEEK)) return -1;
  return real_lseek(fd, at, whence);
}
off_t lseek64(int fd, off_t at, int whence) __attribute__((alias("lseek")));

int ftruncate(int fd, off_t length) {
  REAL(ftruncate);
  if (hit(C_FTRUNCATE)) return -1;
  return real_ftruncate(fd, length);
}
int ftruncate64(int fd, off_t length) __attribute__((alias("ftruncate")));

int fstat(int fd, struct stat* st) {
  REAL(fstat);
  if (hit(C_FSTAT)) return -1;
  return real_fstat(fd, st);
}
/* The same layout as struct stat on 64-bit Linux. */
int fstat64(int fd, struct stat64* st) { return fstat(fd, (struct stat*)st); }

void* mmap(void* addr, size_t size, int prot, int flags, int fd, off_t at) {
  REAL(mmap);
  if (hit(C_MMAP)) return MAP_FAILED;
  return real_mmap(addr, size, prot, flags, fd, at);
}
void* mmap64(void* addr, size_t size, int prot, int flags, int fd, off_t at)
    __attribute__((alias("mmap")));

int munmap(void* addr, size_t size) {
  REAL(munmap);
  if (hit(C_MUNMAP)) return -1;
  return real_munmap(addr, size);
}

int fsync(int fd) {
  REAL(fsync);
  if (hit(C_FSYNC)) return -1;
  return real_fsync(fd);
}

int fdatasync(int fd) {
  REAL(fdatasync);
  if (hit(C_FDATASYNC)) return -1;
  return real_fdatasync(fd);
}

int rename(const char* from, const char* to) {
  REAL(rename);
  if (hit(C_RENAME)) return -1;
  return real_rename(from, to);
}

int renameat(int fromdir, const char* from, int todir, const char* to) {
  REAL(renameat);
  if (hit(C_RENAMEAT)) return -1;
  return real_renameat(fromdir, from, todir, to);
}

int unlink(const char* path) {
  REAL(unlink);
  if (hit(C_UNLINK)) return -1;
  return real_unlink(path);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*body)(void*), void* arg) {
  REAL(pthread_create);
  if (hit(C_PTHREAD_CREATE)) return errno;
  return real_pthread_create(thread, attr, body, arg);
}

FILE* fopen(const char* path, const char* mode) {
  REAL(fopen);
  if (hit(C_FOPEN)) return NULL;
  return real_fopen(path, mode);
}
FILE* fopen64(const char* path, const char* mode) __attribute__((alias("fopen")));

FILE* fdopen(int fd, const char* mode) {
  REAL(fdopen);
  if (hit(C_FDOPEN)) return NULL;
  return real_fdopen(fd, mode);
}

size_t fread(void* buf, size_t size, size_t count, FILE* file) {
  REAL(fread);
  if (hit(C_FREAD)) {
    file->_flags |= _IO_ERR_SEEN;
    return 0;
  }
  return real_fread(buf, size, count, file);
}

size_t fwrite(const void* buf, size_t size, size_t count, FILE* file) {
  REAL(fwrite);
  if (hit(C_FWRITE)) {
    file->_flags |= _IO_ERR_SEEN;
    return 0;
  }
  return real_fwrite(buf, size, count, file);
}

int fflush(FILE* file) {
  REAL(fflush);
  if (hit(C_FFLUSH)) {
    if (file != NULL) file->_flags |= _IO_ERR_SEEN;
    return EOF;
  }
  return real_fflush(file);
}

int fclose(FILE* file) {
  REAL(fclose);
  if (hit(C_FCLOSE)) {
    /* The stream is gone either way, as after a real failure. */
    int err = errno;
    real_fclose(file);
    errno = err;
    return EOF;
  }
  return real_fclose(file);
}
