/*
 * Turns input bytes into sets of names and prints such sets back as report text; the cutting into
 * lines, sides and names is left to helpers.
 */
#include "files.h"

#include <ostream>
#include <string>

#include "fileio.h"
#include "lines.h"

void addnames(std::string_view text, attrset& into) {
  // A name already in the set is dropped, so "C,A,C" adds two names.
  eachname(text, [&](std::string_view name) { into.emplace(name); });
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
  // Each sub-schema is appended empty and filled in place; the middle callback has nothing to do,
  // since the two blocks go to separate lists.
  eachline(
      bytes, [&](std::string_view line) { addnames(line, result.schemas.emplace_back()); }, [] {},
      [&](std::string_view line) { result.deps.push_back(parsedependency(line)); });
  return result;
}

std::optional<input> readinput(const std::filesystem::path& path) {
  std::optional<std::string> bytes = readfile(path);
  if (!bytes) return std::nullopt;
  return parseinput(*bytes);
}

void writereport(std::ostream& out, const decomposition& schemas, const deplist& deps) {
  for (const attrset& schema : schemas) out << fprintset(schema) << kLineEnd;
  // Written even when there are no sub-schemas, so an empty input still gives two line ends.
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
