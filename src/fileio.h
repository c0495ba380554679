// The two files of a run: the input's bytes, mapped or read, and the report
// file, emptied when opened and written from the start. The platform halves are
// fileio_posix.cpp and fileio_win32.cpp.
#ifndef DEPKEEPER_FILEIO_H_
#define DEPKEEPER_FILEIO_H_

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// Reads the whole file at `path` as bytes. Returns nothing if the file cannot
// be opened or read (a directory, an I/O error).
std::optional<std::string> readfile(const std::filesystem::path& path);

// Reads what is left of the open `file`: first `size` bytes and one more,
// which shows that the end was reached, when the size is known; else, or when
// the file grew, in steps. Nothing on a read error.
std::optional<std::string> readrest(std::FILE* file, std::optional<std::uintmax_t> size);

// The bytes of an input file. On POSIX systems a regular file is mapped into
// memory, which costs no copy; anything else, and every file on Windows, is
// read into a string.
//
// A mapped file that shrinks while it is in use, or whose pages the system
// cannot read in, would end the process with SIGBUS at the first lost page.
// The lost pages are read as NUL bytes instead and shrank() tells afterwards;
// the bytes seen are then not the file's. A file that shrinks within its last
// page reads as NUL bytes there without a signal; release() finds it shorter.
// Only one file is mapped at a time; a second is read instead.
class filebytes {
 public:
  filebytes() = default;
  explicit filebytes(std::string text) : text_(std::move(text)) {}
  filebytes(filebytes&& other) noexcept;
  filebytes& operator=(filebytes&& other) noexcept;
  ~filebytes();

  std::string_view view() const { return map_ ? std::string_view(map_, size_) : text_; }

  // Frees the bytes; view() is empty afterwards.
  void release();

  // Hands back the memory of the whole pages of mapped bytes in [from, to);
  // they are read from the file again should they be needed. Does nothing
  // to bytes that were read into memory.
  void handback(std::size_t from, std::size_t to);

  // Copies mapped bytes into memory and drops the mapping, so that the file
  // may change from here on without changing view().
  void detach();

  // True when the mapped file lost pages while it was in use, or, once
  // released, was shorter than when it was mapped. Cheap, and safe to ask from
  // any thread while the bytes are in use.
  bool shrank() const;

 private:
  friend std::optional<filebytes> loadfile(const std::filesystem::path& path);
  friend class reportfile;

  std::string text_;
  const char* map_ = nullptr;
  std::size_t size_ = 0;
  // Which file the bytes came from, when it is a regular file.
  bool identified_ = false;
  std::uint64_t device_ = 0, inode_ = 0;
  int fd_ = -1;  // the mapped file, open until it is released
  bool shrank_ = false;
};

// Maps or reads the whole file at `path`. Returns nothing if the file cannot
// be opened or read (a directory, an I/O error).
std::optional<filebytes> loadfile(const std::filesystem::path& path);

// The report file. An existing regular file is emptied before the first byte
// is written, so that a run stopped at any moment leaves the old report, a
// prefix of the new one or the whole new one, never new bytes followed by the
// rest of an old report. Devices and pipes are only written. After a failed
// write nothing more is written, and a failed run leaves the file cut back to
// what was written before the failure, or holding the input again when it was
// the input file.
class reportfile {
 public:
  // Opens the file at `path` for writing, creating it when it is missing, and
  // leaves it as it is; nothing when it cannot be opened or when it cannot be
  // told what file it is.
  static std::optional<reportfile> open(const std::filesystem::path& path);

  reportfile(reportfile&& other) noexcept;
  reportfile& operator=(reportfile&&) = delete;
  ~reportfile();

  // True when `bytes` came from this very file. They must then be detached
  // before the file is emptied, and kept to be put back should the run fail.
  bool holds(const filebytes& bytes) const;

  // Empties the file; false when it could not be, and the file is unchanged.
  // Called once, before the first write.
  bool empty();

  // Appends `block`; false when it could not be written, or an earlier block
  // could not.
  bool write(std::string_view block);

  // Closes the file after the whole report is written; false when that or
  // any write failed.
  bool close();

  // Closes the file after a failed run, cut back to the bytes written before
  // the first failed write, or emptied with `nothing`; false when that failed.
  bool abandon(bool nothing = false);

  // Closes the file after a failed run with `input`, the bytes it held before
  // the run, as its whole content again; false when they could not be written.
  bool restore(std::string_view input);

 private:
  reportfile() = default;

  std::FILE* file_ = nullptr;  // Windows
  int fd_ = -1;                // POSIX
  bool regular_ = false;       // a regular file, which is emptied and cut
  bool identified_ = false;    // which file it is, is known
  std::uint64_t device_ = 0, inode_ = 0;
  std::uint64_t length_ = 0;  // the bytes written before any failure
  bool failed_ = false;       // a write failed
};

#endif  // DEPKEEPER_FILEIO_H_
