// The POSIX half of fileio: a regular input file is mapped, under a guard
// against SIGBUS, and the report is emptied and cut with ftruncate(2) and
// written with write(2).
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>

#include "fileio.h"

namespace {

// The one mapping that the SIGBUS handler guards. The size is stored before
// the base and cleared after it, so the handler never sees a base with a
// stale size.
std::mutex guardlock;
std::atomic<const char*> guardedbase{nullptr};
std::atomic<std::size_t> guardedsize{0};
std::atomic<bool> guardedlost{false};
std::size_t pagesize = 0;
struct sigaction previousbus;

// A SIGBUS inside the guarded mapping means the file lost the page touched (it
// shrank, or the page could not be read in): the rest of the mapping from that
// page on becomes zero pages, and the access is retried on them. Any other
// SIGBUS gets the handling there was before.
void onbus(int, siginfo_t* info, void*) {
  const char* at = static_cast<const char*>(info->si_addr);
  const char* base = guardedbase.load();
  std::size_t size = guardedsize.load();
  if (base != nullptr && at >= base && at < base + size) {
    std::size_t from = static_cast<std::size_t>(at - base) / pagesize * pagesize;
    void* zeros = mmap(const_cast<char*>(base) + from, size - from, PROT_READ,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zeros != MAP_FAILED) {
      guardedlost.store(true);
      return;
    }
  }
  sigaction(SIGBUS, &previousbus, nullptr);
}

// Makes `base` the guarded mapping; false when another one already is.
bool guard(const char* base, std::size_t size) {
  static std::once_flag installed;
  std::call_once(installed, [] {
    pagesize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    struct sigaction action {};
    action.sa_sigaction = onbus;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &previousbus);
  });
  std::lock_guard<std::mutex> lock(guardlock);
  if (guardedbase.load() != nullptr) return false;
  guardedlost.store(false);
  guardedsize.store(size);
  guardedbase.store(base);
  return true;
}

// Ends the guard of `base`; true when it lost pages.
bool unguard(const char* base) {
  std::lock_guard<std::mutex> lock(guardlock);
  if (guardedbase.load() != base) return false;
  guardedbase.store(nullptr);
  guardedsize.store(0);
  return guardedlost.exchange(false);
}

struct fdclose {
  int fd;
  ~fdclose() {
    if (fd >= 0) ::close(fd);
  }
};

struct fileclose {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using fileptr = std::unique_ptr<std::FILE, fileclose>;

// Writes all of `block` to `fd`.
bool writeall(int fd, std::string_view block) {
  while (!block.empty()) {
    ssize_t n = ::write(fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    block.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

void filebytes::release() {
  if (map_ != nullptr) {
    struct stat st {};
    bool shorter = fstat(fd_, &st) != 0 || static_cast<std::uintmax_t>(st.st_size) < size_;
    shrank_ = unguard(map_) || shorter || shrank_;
    munmap(const_cast<char*>(map_), size_);
    ::close(fd_);
    fd_ = -1;
    map_ = nullptr;
    size_ = 0;
  }
  std::string().swap(text_);
}

void filebytes::handback(std::size_t from, std::size_t to) {
  if (map_ == nullptr) return;
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  from = (from + page - 1) / page * page;
  to = std::min(to, size_) / page * page;
  // The mapping is private and never written: its pages are the file's, and
  // a later read finds them there again. A failure only keeps them.
  if (from < to) madvise(const_cast<char*>(map_) + from, to - from, MADV_DONTNEED);
}

bool filebytes::shrank() const {
  if (map_ != nullptr && guardedbase.load() == map_ && guardedlost.load()) return true;
  return shrank_;
}

std::optional<std::string> readfile(const std::filesystem::path& path) {
  fileptr file(std::fopen(path.c_str(), "rb"));
  if (!file) return std::nullopt;
  std::error_code error;
  std::uintmax_t size = std::filesystem::file_size(path, error);
  return readrest(file.get(), error ? std::nullopt : std::optional<std::uintmax_t>(size));
}

std::optional<filebytes> loadfile(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  fdclose closer{fd};
  struct stat st {};
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
  std::optional<filebytes> bytes = filebytes();
  if (S_ISREG(st.st_mode)) {
    bytes->identified_ = true;
    bytes->device_ = static_cast<std::uint64_t>(st.st_dev);
    bytes->inode_ = static_cast<std::uint64_t>(st.st_ino);
  }
  if (S_ISREG(st.st_mode) && st.st_size > 0 &&
      static_cast<std::uintmax_t>(st.st_size) < SIZE_MAX / 2) {
    std::size_t size = static_cast<std::size_t>(st.st_size);
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map != MAP_FAILED) {
      if (guard(static_cast<const char*>(map), size)) {
        bytes->map_ = static_cast<const char*>(map);
        bytes->size_ = size;
        bytes->fd_ = std::exchange(closer.fd, -1);
        return bytes;
      }
      munmap(map, size);
    }
  }
  // Not a regular file, empty, or not mapped: read it through the same descriptor.
  fileptr file(fdopen(fd, "rb"));
  if (!file) return std::nullopt;
  closer.fd = -1;
  std::optional<std::uintmax_t> size;
  if (S_ISREG(st.st_mode)) size = static_cast<std::uintmax_t>(st.st_size);
  std::optional<std::string> text = readrest(file.get(), size);
  if (!text) return std::nullopt;
  bytes->text_ = std::move(*text);
  return bytes;
}

std::optional<reportfile> reportfile::open(const std::filesystem::path& path) {
  // Opened without truncating: when the report is the input file itself, the
  // input is read into memory first. A file that cannot be told apart from
  // the input is left alone.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return std::nullopt;
  reportfile report;
  report.fd_ = fd;
  struct stat st {};
  if (fstat(fd, &st) != 0) return std::nullopt;
  report.regular_ = S_ISREG(st.st_mode);
  report.identified_ = true;
  report.device_ = static_cast<std::uint64_t>(st.st_dev);
  report.inode_ = static_cast<std::uint64_t>(st.st_ino);
  return report;
}

reportfile::~reportfile() {
  if (fd_ >= 0) ::close(fd_);
}

bool reportfile::empty() { return !regular_ || ftruncate(fd_, 0) == 0; }

bool reportfile::write(std::string_view block) {
  if (failed_ || !writeall(fd_, block)) {
    failed_ = true;
    return false;
  }
  length_ += block.size();
  return true;
}

bool reportfile::close() { return ::close(std::exchange(fd_, -1)) == 0 && !failed_; }

bool reportfile::abandon(bool nothing) {
  // A failed write may have written part of its block.
  bool cut = !regular_ || ftruncate(fd_, nothing ? 0 : static_cast<off_t>(length_)) == 0;
  return ::close(std::exchange(fd_, -1)) == 0 && cut;
}

bool reportfile::restore(std::string_view input) {
  bool restored = ftruncate(fd_, 0) == 0 && lseek(fd_, 0, SEEK_SET) == 0 && writeall(fd_, input);
  return ::close(std::exchange(fd_, -1)) == 0 && restored;
}
