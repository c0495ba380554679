// The Windows half of fileio: every input is read, and the report is written
// through the C runtime without its buffer, so that each write reaches the
// system at once and a failed one is known at once.
#include <io.h>
#include <windows.h>

#include <algorithm>

#include "fileio.h"

namespace {

// The volume and the index of an open file, which tell whether two names
// name the same file; false when the system does not give them.
bool identify(std::FILE* file, std::uint64_t& volume, std::uint64_t& index) {
  auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) return false;
  volume = info.dwVolumeSerialNumber;
  index = std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
  return true;
}

// Reads what is left of the open `file` at `path`.
std::optional<std::string> readopen(std::FILE* file, const std::filesystem::path& path) {
  std::error_code error;
  std::uintmax_t size = std::filesystem::file_size(path, error);
  return readrest(file, error ? std::nullopt : std::optional<std::uintmax_t>(size));
}

}  // namespace

void filebytes::release() { std::string().swap(text_); }

// Read bytes are held in memory: there is nothing to hand back page by page.
void filebytes::handback(std::size_t, std::size_t) {}

bool filebytes::shrank() const { return shrank_; }

std::optional<std::string> readfile(const std::filesystem::path& path) {
  std::FILE* file = _wfopen(path.c_str(), L"rb");
  if (file == nullptr) return std::nullopt;
  std::optional<std::string> bytes = readopen(file, path);
  std::fclose(file);
  return bytes;
}

std::optional<filebytes> loadfile(const std::filesystem::path& path) {
  std::FILE* file = _wfopen(path.c_str(), L"rb");
  if (file == nullptr) return std::nullopt;
  filebytes bytes;
  bytes.identified_ = identify(file, bytes.device_, bytes.inode_);
  std::optional<std::string> text = readopen(file, path);
  std::fclose(file);
  if (!text) return std::nullopt;
  bytes.text_ = std::move(*text);
  return bytes;
}

std::optional<reportfile> reportfile::open(const std::filesystem::path& path) {
  reportfile report;
  // An existing file is opened without truncating, to tell first whether it
  // is the input. One that cannot be opened so is created or truncated: it
  // is new, or cannot be read, and so is not the input. A device such as NUL
  // is only written, and is never the input.
  report.file_ = _wfopen(path.c_str(), L"r+b");
  bool existed = report.file_ != nullptr;
  if (!existed) report.file_ = _wfopen(path.c_str(), L"wb");
  if (report.file_ == nullptr) return std::nullopt;
  auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(report.file_)));
  report.regular_ = GetFileType(handle) == FILE_TYPE_DISK;
  if (existed && report.regular_) {
    report.identified_ = identify(report.file_, report.device_, report.inode_);
    if (!report.identified_) return std::nullopt;
  }
  if (std::setvbuf(report.file_, nullptr, _IONBF, 0) != 0) return std::nullopt;
  return report;
}

reportfile::~reportfile() {
  if (file_ != nullptr) std::fclose(file_);
}

bool reportfile::empty() { return !regular_ || _chsize_s(_fileno(file_), 0) == 0; }

bool reportfile::write(std::string_view block) {
  if (failed_ || std::fwrite(block.data(), 1, block.size(), file_) != block.size()) {
    failed_ = true;
    return false;
  }
  length_ += block.size();
  return true;
}

bool reportfile::close() {
  bool flushed = std::fflush(file_) == 0;
  bool closed = std::fclose(std::exchange(file_, nullptr)) == 0;
  return flushed && closed && !failed_;
}

bool reportfile::abandon(bool nothing) {
  // A failed write may have written part of its block; the cut never
  // lengthens the file.
  std::fflush(file_);
  bool cut = true;
  if (regular_) {
    long long size = _filelengthi64(_fileno(file_));
    long long keep = nothing ? 0 : static_cast<long long>(length_);
    cut = size >= 0 && _chsize_s(_fileno(file_), std::min(size, keep)) == 0;
  }
  return std::fclose(std::exchange(file_, nullptr)) == 0 && cut;
}

bool reportfile::restore(std::string_view input) {
  bool restored = std::fflush(file_) == 0 && _chsize_s(_fileno(file_), 0) == 0 &&
                  _fseeki64(file_, 0, SEEK_SET) == 0 &&
                  std::fwrite(input.data(), 1, input.size(), file_) == input.size() &&
                  std::fflush(file_) == 0;
  return std::fclose(std::exchange(file_, nullptr)) == 0 && restored;
}
