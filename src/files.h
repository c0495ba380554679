// The input file reader and the report writer.
#ifndef DEPKEEPER_FILES_H_
#define DEPKEEPER_FILES_H_

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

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

// Cuts a name list at its commas and inserts every piece into `into`. A comma
// that ends the text adds no empty piece; an empty text holds no names.
void addnames(std::string_view text, attrset& into);

// Parses one dependency line: the first '-' or '>' starts a two-character
// separator; the names before it form the left set, those after it the right.
// A line with neither has an empty left set and its right list starts at the
// second character.
f parsedependency(std::string_view line);

// Reads the whole file at `path` as bytes. Returns nothing if the file cannot
// be opened or read (a directory, an I/O error).
std::optional<std::string> readfile(const std::filesystem::path& path);

// Reads and parses the input file at `path`; nothing if it cannot be read.
std::optional<input> readinput(const std::filesystem::path& path);

// Writes the decomposition, an empty line, the dependencies and an empty line.
void writereport(std::ostream& out, const decomposition& schemas, const deplist& deps);

// The verdict line without its line end: "fuggosegorzo" or "nem fuggosegorzo".
std::string_view verdictline(bool preserving);

// Writes the verdict line and a line end.
void writeverdict(std::ostream& out, bool preserving);

// Writes the whole report of the input `bytes` into the file at `path`,
// created or truncated; frees `bytes` on the way. False when the file cannot
// be created or written.
bool writereportfile(const std::filesystem::path& path, std::string bytes);

#endif  // DEPKEEPER_FILES_H_
