// The two files of a run: the input's bytes, mapped or read, and the report
// file, written over in place and cut to length. The platform halves are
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

  // Copies mapped bytes into memory and drops the mapping, so that the file
  // may change from here on without changing view().
  void detach();

  // True when the mapped file lost pages while it was in use, or, once
  // released, was shorter than when it was mapped.
  bool shrank() const;

 private:
  friend std::optional<filebytes> loadfile(const std::filesystem::path& path);
  friend class reportfile;

  std::string text_;
  const char* map_ = nullptr;
  std::size_t size_ = 0;
  std::uint64_t device_ = 0, inode_ = 0;
  int fd_ = -1;  // the mapped file, open until it is released
  bool shrank_ = false;
};

// Maps or reads the whole file at `path`. Returns nothing if the file cannot
// be opened or read (a directory, an I/O error).
std::optional<filebytes> loadfile(const std::filesystem::path& path);

// The report file. On POSIX systems an old report is written over in place and
// cut to the new length when closed, which spares the system freeing its pages
// and finding new ones for the same bytes; devices and pipes are only written.
// On Windows the file is truncated when opened.
class reportfile {
 public:
  // Creates the file at `path`, or opens an existing one for writing; nothing
  // when it cannot be opened.
  static std::optional<reportfile> open(const std::filesystem::path& path);

  reportfile(reportfile&& other) noexcept;
  reportfile& operator=(reportfile&&) = delete;
  ~reportfile();

  // True when `bytes` are the mapped contents of this very file, which must
  // then be detached before the first write.
  bool holds(const filebytes& bytes) const;

  // Appends `block`; false when it could not be written.
  bool write(std::string_view block);

  // Cuts the file to what was written and closes it; false when that or any
  // write failed.
  bool close();

  // Leaves the file empty and closes it; false when that failed.
  bool discard();

 private:
  reportfile() = default;

  std::FILE* file_ = nullptr;  // Windows
  int fd_ = -1;                // POSIX
  bool regular_ = false;       // a regular file, which is cut to its length
  std::uint64_t length_ = 0;   // the bytes written
  bool failed_ = false;        // a write failed
};

#endif  // DEPKEEPER_FILEIO_H_
