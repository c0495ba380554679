// The input file reader and the report writer, on attribute sets.
#ifndef DEPKEEPER_FILES_H_
#define DEPKEEPER_FILES_H_

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string_view>

#include "attrset.h"

// What an input file holds: the sub-schemas and the dependencies, in line order.
struct input {
  decomposition schemas;
  deplist deps;
};

// Parses the bytes of an input file by the grammar of lines.h. Never fails:
// every non-empty line of the two blocks yields one sub-schema or one
// dependency.
input parseinput(std::string_view bytes);

// Inserts every name of a name list into `into`.
void addnames(std::string_view text, attrset& into);

// Parses one dependency line (see splitdependency).
f parsedependency(std::string_view line);

// Reads and parses the input file at `path`; nothing if it cannot be read.
std::optional<input> readinput(const std::filesystem::path& path);

// Writes the decomposition, an empty line, the dependencies and an empty line.
void writereport(std::ostream& out, const decomposition& schemas, const deplist& deps);

// The verdict line without its line end: "fuggosegorzo" or "nem fuggosegorzo".
std::string_view verdictline(bool preserving);

// Writes the verdict line and a line end.
void writeverdict(std::ostream& out, bool preserving);

#endif  // DEPKEEPER_FILES_H_
