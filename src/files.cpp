#include "files.h"

#include <cstdio>
#include <memory>
#include <ostream>
#include <system_error>

#include "report.h"

namespace {

// Hands out the lines of a text one by one by the input line rules.
class linereader {
 public:
  explicit linereader(std::string_view text) : rest_(text) {}

  // False once the text is used up; reading past the end yields empty lines.
  bool more() const { return !rest_.empty(); }

  std::string_view next() {
    std::size_t lf = rest_.find('\n');
    std::string_view line = rest_.substr(0, lf);
    if (lf == std::string_view::npos) {
      rest_ = {};
      return line;
    }
    rest_.remove_prefix(lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }

 private:
  std::string_view rest_;
};

struct fileclose {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using fileptr = std::unique_ptr<std::FILE, fileclose>;

fileptr openread(const std::filesystem::path& path) {
#ifdef _WIN32
  return fileptr(_wfopen(path.c_str(), L"rb"));
#else
  return fileptr(std::fopen(path.c_str(), "rb"));
#endif
}

fileptr openwrite(const std::filesystem::path& path) {
#ifdef _WIN32
  return fileptr(_wfopen(path.c_str(), L"wb"));
#else
  return fileptr(std::fopen(path.c_str(), "wb"));
#endif
}

}  // namespace

void addnames(std::string_view text, attrset& into) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    into.emplace(text.substr(start, comma - start));
    start = comma + 1;
  }
}

f parsedependency(std::string_view line) {
  f rec;
  std::size_t sep = line.find_first_of("->");
  std::size_t rightstart;
  if (sep == std::string_view::npos) {
    rightstart = 1;
  } else {
    addnames(line.substr(0, sep), rec.left);
    rightstart = sep + 2;
  }
  if (rightstart < line.size()) addnames(line.substr(rightstart), rec.right);
  return rec;
}

input parseinput(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find(kCtrlZ));
  input result;
  linereader lines(bytes);
  std::string_view line = lines.next();
  while (line.empty() && lines.more()) line = lines.next();
  while (!line.empty()) {
    addnames(line, result.schemas.emplace_back());
    line = lines.next();
  }
  while (line.empty() && lines.more()) line = lines.next();
  while (!line.empty()) {
    result.deps.push_back(parsedependency(line));
    line = lines.next();
  }
  return result;
}

std::optional<std::string> readfile(const std::filesystem::path& path) {
  fileptr file = openread(path);
  if (!file) return std::nullopt;
  std::string bytes;
  constexpr std::size_t kBlock = 1 << 20;
  // A regular file is read in one block of its size and one byte more, which
  // shows that the end was reached; other files, or one that grew, in steps.
  std::error_code error;
  std::uintmax_t size = std::filesystem::file_size(path, error);
  std::size_t want = error ? kBlock : static_cast<std::size_t>(size) + 1;
  for (;;) {
    std::size_t have = bytes.size();
    bytes.resize(have + want);
    std::size_t got = std::fread(bytes.data() + have, 1, want, file.get());
    bytes.resize(have + got);
    if (got < want) break;
    want = kBlock;
  }
  if (std::ferror(file.get())) return std::nullopt;
  return bytes;
}

std::optional<input> readinput(const std::filesystem::path& path) {
  std::optional<std::string> bytes = readfile(path);
  if (!bytes) return std::nullopt;
  return parseinput(*bytes);
}

void writereport(std::ostream& out, const decomposition& schemas, const deplist& deps) {
  for (const attrset& schema : schemas) out << fprintset(schema) << kLineEnd;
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

bool writereportfile(const std::filesystem::path& path, std::string bytes) {
  fileptr file = openwrite(path);
  if (!file) return false;
  reportsink out([&](std::string_view block) {
    return std::fwrite(block.data(), 1, block.size(), file.get()) == block.size();
  });
  writefastreport(std::move(bytes), out);
  bool written = out.finish();
  return std::fclose(file.release()) == 0 && written;
}
