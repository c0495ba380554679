// The Windows half of fileio: every input is read, and the report is written
// through the C runtime, truncated when opened.
#include <io.h>

#include "fileio.h"

void filebytes::release() { std::string().swap(text_); }

bool filebytes::shrank() const { return shrank_; }

std::optional<std::string> readfile(const std::filesystem::path& path) {
  std::FILE* file = _wfopen(path.c_str(), L"rb");
  if (file == nullptr) return std::nullopt;
  std::error_code error;
  std::uintmax_t size = std::filesystem::file_size(path, error);
  std::optional<std::string> bytes =
      readrest(file, error ? std::nullopt : std::optional<std::uintmax_t>(size));
  std::fclose(file);
  return bytes;
}

std::optional<filebytes> loadfile(const std::filesystem::path& path) {
  std::optional<std::string> text = readfile(path);
  if (!text) return std::nullopt;
  return filebytes(std::move(*text));
}

std::optional<reportfile> reportfile::open(const std::filesystem::path& path) {
  reportfile report;
  report.file_ = _wfopen(path.c_str(), L"wb");
  if (report.file_ == nullptr) return std::nullopt;
  return report;
}

reportfile::~reportfile() {
  if (file_ != nullptr) std::fclose(file_);
}

bool reportfile::holds(const filebytes&) const { return false; }

bool reportfile::write(std::string_view block) {
  bool ok = std::fwrite(block.data(), 1, block.size(), file_) == block.size();
  failed_ = failed_ || !ok;
  return ok;
}

bool reportfile::close() {
  bool closed = std::fclose(std::exchange(file_, nullptr)) == 0;
  return closed && !failed_;
}

bool reportfile::discard() {
  bool cut = std::fflush(file_) == 0 && _chsize_s(_fileno(file_), 0) == 0;
  return close() && cut;
}
