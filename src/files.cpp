#include "files.h"

#include <cstdio>
#include <memory>
#include <ostream>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#endif

#include "report.h"

namespace {

struct fileclose {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using fileptr = std::unique_ptr<std::FILE, fileclose>;

// Opens a file as bytes, for reading or for writing (created or truncated).
fileptr openfile(const std::filesystem::path& path, bool write) {
#ifdef _WIN32
  return fileptr(_wfopen(path.c_str(), write ? L"wb" : L"rb"));
#else
  return fileptr(std::fopen(path.c_str(), write ? "wb" : "rb"));
#endif
}

// Reads what is left of `file`: first `size` bytes and one more, which shows
// that the end was reached, when the size is known; else, or when the file
// grew, in steps.
std::optional<std::string> readrest(std::FILE* file, std::optional<std::uintmax_t> size) {
  std::string bytes;
  constexpr std::size_t kBlock = 1 << 20;
  std::size_t want = size ? static_cast<std::size_t>(*size) + 1 : kBlock;
  for (;;) {
    std::size_t have = bytes.size();
    bytes.resize(have + want);
    std::size_t got = std::fread(bytes.data() + have, 1, want, file);
    bytes.resize(have + got);
    if (got < want) break;
    want = kBlock;
  }
  if (std::ferror(file)) return std::nullopt;
  return bytes;
}

#ifndef _WIN32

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

#endif

}  // namespace

filebytes::filebytes(filebytes&& other) noexcept
    : text_(std::move(other.text_)),
      map_(std::exchange(other.map_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      device_(other.device_),
      inode_(other.inode_),
      fd_(std::exchange(other.fd_, -1)),
      shrank_(other.shrank_) {}

filebytes& filebytes::operator=(filebytes&& other) noexcept {
  if (this != &other) {
    release();
    text_ = std::move(other.text_);
    map_ = std::exchange(other.map_, nullptr);
    size_ = std::exchange(other.size_, 0);
    device_ = other.device_;
    inode_ = other.inode_;
    fd_ = std::exchange(other.fd_, -1);
    shrank_ = other.shrank_;
  }
  return *this;
}

filebytes::~filebytes() { release(); }

void filebytes::release() {
#ifndef _WIN32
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
#endif
  std::string().swap(text_);
}

void filebytes::detach() {
  if (map_ == nullptr) return;
  std::string text(map_, size_);
  release();
  text_ = std::move(text);
}

bool filebytes::shrank() const {
#ifndef _WIN32
  if (map_ != nullptr && guardedbase.load() == map_ && guardedlost.load()) return true;
#endif
  return shrank_;
}

bool filebytes::mapsfile([[maybe_unused]] int fd) const {
#ifndef _WIN32
  struct stat st {};
  return map_ != nullptr && fstat(fd, &st) == 0 &&
         static_cast<std::uint64_t>(st.st_dev) == device_ &&
         static_cast<std::uint64_t>(st.st_ino) == inode_;
#else
  return false;
#endif
}

std::optional<filebytes> loadfile(const std::filesystem::path& path) {
#ifndef _WIN32
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  fdclose closer{fd};
  struct stat st {};
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
  if (S_ISREG(st.st_mode) && st.st_size > 0 &&
      static_cast<std::uintmax_t>(st.st_size) < SIZE_MAX / 2) {
    std::size_t size = static_cast<std::size_t>(st.st_size);
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map != MAP_FAILED) {
      if (guard(static_cast<const char*>(map), size)) {
        filebytes bytes;
        bytes.map_ = static_cast<const char*>(map);
        bytes.size_ = size;
        bytes.device_ = static_cast<std::uint64_t>(st.st_dev);
        bytes.inode_ = static_cast<std::uint64_t>(st.st_ino);
        bytes.fd_ = std::exchange(closer.fd, -1);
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
#else
  std::optional<std::string> text = readfile(path);
#endif
  if (!text) return std::nullopt;
  return filebytes(std::move(*text));
}

std::string_view linereader::next() {
  std::size_t lf = rest_.find('\n');
  std::string_view line = rest_.substr(0, lf);
  if (lf == std::string_view::npos) {
    rest_ = {};
    return line;
  }
  rest_.remove_prefix(lf + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

void addnames(std::string_view text, attrset& into) {
  eachname(text, [&](std::string_view name) { into.emplace(name); });
}

deptext splitdependency(std::string_view line) {
  // A byte loop: lines are short, and a two-character set search per line
  // costs more than the loop on large inputs.
  std::size_t sep = std::string_view::npos;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '-' || line[i] == '>') {
      sep = i;
      break;
    }
  }
  return splitdependencyat(line, sep);
}

deptext splitdependencyat(std::string_view line, std::size_t sep) {
  if (sep >= line.size()) return {{}, line.size() > 1 ? line.substr(1) : ""};
  return {line.substr(0, sep), sep + 2 < line.size() ? line.substr(sep + 2) : ""};
}

f parsedependency(std::string_view line) {
  f rec;
  deptext text = splitdependency(line);
  addnames(text.left, rec.left);
  addnames(text.right, rec.right);
  return rec;
}

input parseinput(std::string_view bytes) {
  input result;
  eachline(
      bytes, [&](std::string_view line) { addnames(line, result.schemas.emplace_back()); }, [] {},
      [&](std::string_view line) { result.deps.push_back(parsedependency(line)); });
  return result;
}

std::optional<std::string> readfile(const std::filesystem::path& path) {
  fileptr file = openfile(path, false);
  if (!file) return std::nullopt;
  std::error_code error;
  std::uintmax_t size = std::filesystem::file_size(path, error);
  return readrest(file.get(), error ? std::nullopt : std::optional<std::uintmax_t>(size));
}

std::optional<input> readinput(const std::filesystem::path& path) {
  std::optional<std::string> bytes = readfile(path);
  if (!bytes) return std::nullopt;
  return parseinput(*bytes);
}

void writereport(std::ostream& out, const decomposition& schemas, const deplist& deps) {
  for (const attrset& schema : schemas) out << fprintset(schema) << kLineEnd;
  out << kLineEnd;
  for (const f& rec : deps) out << fprintset(rec.left) << "->" << fprintset(rec.right) << kLineEnd;
  out << kLineEnd;
}

std::string_view verdictline(bool preserving) {
  return preserving ? "fuggosegorzo" : "nem fuggosegorzo";
}

void writeverdict(std::ostream& out, bool preserving) {
  out << verdictline(preserving) << kLineEnd;
}

reportresult writereportfile(const std::filesystem::path& path, filebytes bytes) {
#ifdef _WIN32
  fileptr file = openfile(path, true);
  if (!file) return reportresult::outputfailed;
  reportsink out([&](std::string_view block) {
    return std::fwrite(block.data(), 1, block.size(), file.get()) == block.size();
  });
  writefastreport(bytes.view(), out, {}, [&] { bytes.release(); });
  bool written = out.finish();
  return std::fclose(file.release()) == 0 && written ? reportresult::written
                                                     : reportresult::outputfailed;
#else
  // Opened without truncating: when the report is the input file itself, the
  // input is read into memory first. An old report is written over in place
  // and cut to the new length at the end, which spares the system freeing its
  // pages and finding new ones for the same bytes.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return reportresult::outputfailed;
  fdclose closer{fd};
  struct stat st {};
  if (fstat(fd, &st) != 0) return reportresult::outputfailed;
  if (bytes.mapsfile(fd)) bytes.detach();
  // Devices and pipes are only written, as a truncating open would leave them.
  bool regular = S_ISREG(st.st_mode);
  off_t length = 0;
  reportsink out([&](std::string_view block) {
    if (!writeall(fd, block)) return false;
    length += static_cast<off_t>(block.size());
    return true;
  });
  writefastreport(bytes.view(), out, {}, [&] { bytes.release(); });
  bool written = out.finish();
  bytes.release();
  if (bytes.shrank()) {
    // No report of bytes that were not the file's.
    if (regular && ftruncate(fd, 0) != 0) return reportresult::outputfailed;
    return reportresult::inputchanged;
  }
  // Nothing of an old report stays behind the new one, also after a failure.
  bool cut = !regular || ftruncate(fd, length) == 0;
  closer.fd = -1;
  return ::close(fd) == 0 && written && cut ? reportresult::written : reportresult::outputfailed;
#endif
}
