// Fuzzer for the reader and the report writer on arbitrary bytes: no crash, no
// leak, and the echo always matches what was read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "files.h"
#include "lines.h"
#include "report.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const input in = parseinput(bytes);
  std::ostringstream out;
  writereport(out, in.schemas, in.deps);
  const std::string echo = out.str();
  writeverdict(out, size % 2 == 0);
  const std::string report = out.str();

  // The fast path echoes the same bytes, through blocks of any size, and ends
  // with one verdict line.
  std::string fast;
  reportsink sink(
      [&fast](std::string_view block) {
        fast += block;
        return true;
      },
      1 + size % 13);
  makereport(bytes, sink);
  check(sink.finish());
  check(fast == echo + "fuggosegorzo" + std::string(kLineEnd) ||
        fast == echo + "nem fuggosegorzo" + std::string(kLineEnd));

  // One line per sub-schema and dependency, an empty line after each section,
  // then the verdict line; names never hold a line feed, so lines can be split.
  std::string_view rest = report;
  auto line = [&rest] {
    std::size_t end = rest.find(kLineEnd);
    check(end != std::string_view::npos);
    std::string_view text = rest.substr(0, end);
    rest.remove_prefix(end + kLineEnd.size());
    return text;
  };
  for (const attrset& schema : in.schemas) {
    // Re-reading an echoed line gives back the same text: sorted, no repeats.
    std::string_view text = line();
    attrset again;
    addnames(text, again);
    check(text == fprintset(schema) && fprintset(again) == text);
  }
  check(line().empty());
  for (const f& rec : in.deps) {
    std::string_view text = line();
    check(text == fprintset(rec.left) + "->" + fprintset(rec.right));
    f again = parsedependency(text);
    check(fprintset(again.left) == fprintset(rec.left));
    check(fprintset(again.right) == fprintset(rec.right));
  }
  check(line().empty());
  std::string_view verdict = line();
  check(verdict == "fuggosegorzo" || verdict == "nem fuggosegorzo");
  check(rest.empty());
  return 0;
}
