/*
 * Shared half of the file handling: a read loop, and moves that pass a mapping or descriptor on,
 * leaving null, 0 and -1 behind so that one object alone gives it up.
 */
#include "fileio.h"

std::optional<std::string> readrest(std::FILE* file, std::optional<std::uintmax_t> size) {
  std::string bytes;
  constexpr std::size_t kBlock = 1 << 20;
  // For a known size of 100 this asks for 101 bytes, so a return of 100 ends the loop after one
  // call.
  std::size_t want = size ? static_cast<std::size_t>(*size) + 1 : kBlock;
  for (;;) {
    std::size_t have = bytes.size();
    bytes.resize(have + want);
    std::size_t got = std::fread(bytes.data() + have, 1, want, file);
    bytes.resize(have + got);
    if (got < want) break;
    want = kBlock;
  }
  // A short count means end of file or an error; only the stream's error flag tells them apart.
  if (std::ferror(file)) return std::nullopt;
  return bytes;
}

filebytes::filebytes(filebytes&& other) noexcept
    : text_(std::move(other.text_)),
      map_(std::exchange(other.map_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      identified_(other.identified_),
      device_(other.device_),
      inode_(other.inode_),
      fd_(std::exchange(other.fd_, -1)),
      shrank_(other.shrank_) {}

filebytes& filebytes::operator=(filebytes&& other) noexcept {
  if (this != &other) {
    // Must come before the fields are overwritten, or the mapping and descriptor held so far would
    // be lost.
    release();
    text_ = std::move(other.text_);
    map_ = std::exchange(other.map_, nullptr);
    size_ = std::exchange(other.size_, 0);
    identified_ = other.identified_;
    device_ = other.device_;
    inode_ = other.inode_;
    fd_ = std::exchange(other.fd_, -1);
    shrank_ = other.shrank_;
  }
  return *this;
}

filebytes::~filebytes() { release(); }

void filebytes::detach() {
  if (map_ == nullptr) return;
  // Copied first, since release() ends the mapping and leaves view() empty.
  std::string text(map_, size_);
  release();
  text_ = std::move(text);
}

reportfile::reportfile(reportfile&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      fd_(std::exchange(other.fd_, -1)),
      regular_(other.regular_),
      identified_(other.identified_),
      device_(other.device_),
      inode_(other.inode_),
      length_(other.length_),
      failed_(other.failed_) {}

bool reportfile::holds(const filebytes& bytes) const {
  // Without both flags, two unidentified files would match on their default zeros.
  return bytes.identified_ && identified_ && bytes.device_ == device_ && bytes.inode_ == inode_;
}
