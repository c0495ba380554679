// The input file reader and the report writer.
#ifndef DEPKEEPER_FILES_H_
#define DEPKEEPER_FILES_H_

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "attrset.h"

// The line end the report is written with: the platform's own.
#ifdef _WIN32
inline constexpr std::string_view kLineEnd = "\r\n";
#else
inline constexpr std::string_view kLineEnd = "\n";
#endif

// A byte 26 (Ctrl-Z) ends the input.
inline constexpr char kCtrlZ = '\x1a';

// What an input file holds: the sub-schemas and the dependencies, in line order.
struct input {
  decomposition schemas;
  deplist deps;
};

// Parses the bytes of an input file. Never fails: every non-empty line of the
// two blocks yields one sub-schema or one dependency.
//
// Lines end at LF, with a CR directly before the LF belonging to the line end;
// any other CR is an ordinary byte. A byte 26 (Ctrl-Z) ends the input. The file
// is: empty lines, the sub-schema block (non-empty lines), empty lines, the
// dependency block; the first empty line after it ends the reading.
input parseinput(std::string_view bytes);

// Hands out the lines of a text one by one: a line ends at LF, with a CR
// directly before the LF belonging to the line end.
class linereader {
 public:
  explicit linereader(std::string_view text) : rest_(text) {}

  // False once the text is used up; reading past the end yields empty lines.
  bool more() const { return !rest_.empty(); }
  std::string_view next();

 private:
  std::string_view rest_;
};

// Calls block(line) for each line of the sub-schema block, then between(),
// then dependency(line) for each line of the dependency block, by the layout
// described at parseinput.
template <class Schema, class Between, class Dependency>
void eachline(std::string_view bytes, Schema schema, Between between, Dependency dependency) {
  linereader lines(bytes.substr(0, bytes.find(kCtrlZ)));
  std::string_view line = lines.next();
  while (line.empty() && lines.more()) line = lines.next();
  for (; !line.empty(); line = lines.next()) schema(line);
  between();
  while (line.empty() && lines.more()) line = lines.next();
  for (; !line.empty(); line = lines.next()) dependency(line);
}

// Calls name(piece) for each piece of a name list cut at its commas. A comma
// that ends the text adds no empty piece; an empty text holds no names.
template <class Name>
void eachname(std::string_view text, Name name) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    name(text.substr(start, comma - start));
    start = comma + 1;
  }
}

// Inserts every name of a name list into `into`.
void addnames(std::string_view text, attrset& into);

// The two name lists of a dependency line.
struct deptext {
  std::string_view left, right;
};

// Splits a dependency line: the first '-' or '>' starts a two-character
// separator; the text before it is the left list, the text after it the
// right. A line with neither has an empty left list and its right list
// starts at the second character.
deptext splitdependency(std::string_view line);

// The same, for a line whose first '-' or '>' is known to be at `sep`; `sep`
// is at least the line's size when it has neither.
deptext splitdependencyat(std::string_view line, std::size_t sep);

// Parses one dependency line (see splitdependency).
f parsedependency(std::string_view line);

// Reads the whole file at `path` as bytes. Returns nothing if the file cannot
// be opened or read (a directory, an I/O error).
std::optional<std::string> readfile(const std::filesystem::path& path);

// The bytes of an input file. On POSIX systems a regular file is mapped into
// memory, which costs no copy; anything else is read into a string.
//
// A mapped file that shrinks while it is in use, or whose pages the system
// cannot read in, would end the process with SIGBUS at the first lost page.
// The lost pages are read as NUL bytes instead and shrank() tells afterwards;
// the bytes seen are then not the file's. A file that shrinks within its last
// page reads as NUL bytes there without a signal; release() finds it shorter.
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

  // True when the open file `fd` is the mapped file itself.
  bool mapsfile(int fd) const;

 private:
  friend std::optional<filebytes> loadfile(const std::filesystem::path& path);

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

// Reads and parses the input file at `path`; nothing if it cannot be read.
std::optional<input> readinput(const std::filesystem::path& path);

// Writes the decomposition, an empty line, the dependencies and an empty line.
void writereport(std::ostream& out, const decomposition& schemas, const deplist& deps);

// The verdict line without its line end: "fuggosegorzo" or "nem fuggosegorzo".
std::string_view verdictline(bool preserving);

// Writes the verdict line and a line end.
void writeverdict(std::ostream& out, bool preserving);

// How writing a report file ended.
enum class reportresult {
  written,
  inputchanged,  // the input file shrank while it was read; the report is emptied
  outputfailed,  // the report file could not be created or written
};

// Writes the whole report of the input `bytes` into the file at `path`,
// created, or written over and cut to the report's length; frees `bytes` on
// the way. When `path` is the input file itself, the input is read into
// memory before it is written over.
reportresult writereportfile(const std::filesystem::path& path, filebytes bytes);

#endif  // DEPKEEPER_FILES_H_
