// The input grammar: lines, the two blocks, name lists and dependency lines.
// Every reader of the input cuts its lines with the helpers here.
#ifndef DEPKEEPER_LINES_H_
#define DEPKEEPER_LINES_H_

#include <cstddef>
#include <string_view>

// The line end the report is written with: the platform's own.
#ifdef _WIN32
inline constexpr std::string_view kLineEnd = "\r\n";
#else
inline constexpr std::string_view kLineEnd = "\n";
#endif

// A byte 26 (Ctrl-Z) ends the input.
inline constexpr char kCtrlZ = '\x1a';

// The bytes that count as input: those before the first Ctrl-Z.
inline std::string_view beforectrlz(std::string_view bytes) {
  return bytes.substr(0, bytes.find(kCtrlZ));
}

// One line: its text without the line end, and where the next line begins.
struct cutline {
  std::string_view text;
  std::size_t next;
};

// Cuts the line that begins at `from` in `bytes`, given `lf`, the position of
// its line feed, or npos (or anything past the end) when it has none and runs
// to the end; `from` is at most the size of `bytes` and at most `lf`. A line ends at a line feed; a
// CR directly before the line feed belongs to the line end, and any other CR is part of the line. A
// line is empty when its text is.
inline cutline lineat(std::string_view bytes, std::size_t from, std::size_t lf) {
  // Views made directly: readers call this once a line, and from <= lf holds.
  const char* p = bytes.data();
  if (lf >= bytes.size()) return {{p + from, bytes.size() - from}, bytes.size()};
  std::size_t end = lf > from && p[lf - 1] == '\r' ? lf - 1 : lf;
  return {{p + from, end - from}, lf + 1};
}

// True when a line begins at `at` and is empty; looks at two bytes at most.
inline bool emptylineat(std::string_view bytes, std::size_t at) {
  std::size_t lf = bytes.substr(at, 2).find('\n');
  return lf != std::string_view::npos && lineat(bytes, at, at + lf).text.empty();
}

// Hands out the lines of a text one by one.
class linereader {
 public:
  explicit linereader(std::string_view text) : rest_(text) {}

  // False once the text is used up; reading past the end yields empty lines.
  bool more() const { return !rest_.empty(); }
  std::string_view next() {
    cutline line = lineat(rest_, 0, rest_.find('\n'));
    rest_.remove_prefix(line.next);
    return line.text;
  }

 private:
  std::string_view rest_;
};

// Where the reading stands after a line: before the sub-schemas, among them,
// between the blocks, among the dependencies, or finished.
enum class readstate { lead, schemas, between, deps, done };

// The state after a line that is empty or not, read in state `at`. The file
// is: empty lines, the sub-schema block (non-empty lines), empty lines, the
// dependency block; the first empty line after it ends the reading. Which
// block a line belongs to depends only on its position.
inline readstate afterline(readstate at, bool empty) {
  if (at == readstate::done) return at;
  if (!empty) return at <= readstate::schemas ? readstate::schemas : readstate::deps;
  if (at == readstate::schemas) return readstate::between;
  if (at == readstate::deps) return readstate::done;
  return at;
}

// Calls schema(line) for each line of the sub-schema block, then between(),
// then dependency(line) for each line of the dependency block, by the layout
// described at afterline, on bytes that hold no Ctrl-Z (see beforectrlz).
// cut(rest) cuts the first line of the bytes not read yet, never empty, as
// lineat(rest, 0, rest.find('\n')) does.
template <class Cut, class Schema, class Between, class Dependency>
void eachcutline(std::string_view bytes, Cut cut, Schema schema, Between between,
                 Dependency dependency) {
  readstate state = readstate::lead;
  bool betweencalled = false;
  while (!bytes.empty() && state != readstate::done) {
    const cutline cutat = cut(bytes);
    bytes.remove_prefix(cutat.next);
    const std::string_view line = cutat.text;
    state = afterline(state, line.empty());
    if (state >= readstate::between && !betweencalled) {
      between();
      betweencalled = true;
    }
    if (state == readstate::schemas) schema(line);
    if (state == readstate::deps) dependency(line);
  }
  if (!betweencalled) between();
}

// eachcutline, cutting each line at its line feed.
template <class Schema, class Between, class Dependency>
void eachlinebefore(std::string_view bytes, Schema schema, Between between, Dependency dependency) {
  eachcutline(
      bytes, [](std::string_view rest) { return lineat(rest, 0, rest.find('\n')); }, schema,
      between, dependency);
}

// eachline on any bytes: a Ctrl-Z ends the input.
template <class Schema, class Between, class Dependency>
void eachline(std::string_view bytes, Schema schema, Between between, Dependency dependency) {
  eachlinebefore(beforectrlz(bytes), schema, between, dependency);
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

// The two name lists of a dependency line.
struct deptext {
  std::string_view left, right;
};

// Splits a dependency line whose first '-' or '>' is at `sep`; `sep` is at
// least the line's size when it has neither. The separator counts as two
// characters whatever the second is; the text before it is the left list, the
// text after it the right. A line with neither has an empty left list and its
// right list starts at the second character.
inline deptext splitdependencyat(std::string_view line, std::size_t sep) {
  if (sep >= line.size()) return {{}, line.size() > 1 ? line.substr(1) : ""};
  return {line.substr(0, sep), sep + 2 < line.size() ? line.substr(sep + 2) : ""};
}

// The same, finding the first '-' or '>' itself.
deptext splitdependency(std::string_view line);

#endif  // DEPKEEPER_LINES_H_
