#include "files.h"

#include <cstdio>
#include <memory>
#include <ostream>
#include <system_error>

#include "report.h"

namespace {

struct fileclose {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using fileptr = std::unique_ptr<std::FILE, fileclose>;

// Opens a file as bytes, for reading or for writing (created or truncated).
fileptr openfile(const std::filesystem::path& path, bool write) {
#ifdef _WIN32
  return fileptr(_wfopen(path.c_str(), write ? L"wb" : L"rb"));
#else
  return fileptr(std::fopen(path.c_str(), write ? "wb" : "rb"));
#endif
}

}  // namespace

std::string_view linereader::next() {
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

void addnames(std::string_view text, attrset& into) {
  eachname(text, [&](std::string_view name) { into.emplace(name); });
}

deptext splitdependency(std::string_view line) {
  // A byte loop: lines are short, and a two-character set search per line
  // costs more than the loop on large inputs.
  std::size_t sep = std::string_view::npos;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '-' || line[i] == '>') {
      sep = i;
      break;
    }
  }
  if (sep == std::string_view::npos) return {{}, line.size() > 1 ? line.substr(1) : ""};
  return {line.substr(0, sep), sep + 2 < line.size() ? line.substr(sep + 2) : ""};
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
  eachline(
      bytes, [&](std::string_view line) { addnames(line, result.schemas.emplace_back()); }, [] {},
      [&](std::string_view line) { result.deps.push_back(parsedependency(line)); });
  return result;
}

std::optional<std::string> readfile(const std::filesystem::path& path) {
  fileptr file = openfile(path, false);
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
  fileptr file = openfile(path, true);
  if (!file) return false;
  reportsink out([&](std::string_view block) {
    return std::fwrite(block.data(), 1, block.size(), file.get()) == block.size();
  });
  writefastreport(std::move(bytes), out);
  bool written = out.finish();
  return std::fclose(file.release()) == 0 && written;
}
