// The explanation of arbitrary bytes, in input order and in windows: every
// claim holds under the independent checker, the verdict is the report's,
// and the JSON form is valid JSON whose strings give back the names' bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "certificate.h"
#include "explain.h"
#include "explainwrite.h"
#include "files.h"
#include "jsoncheck.h"
#include "report.h"

namespace {

// The checker replays every step with the straightforward closure; this keeps
// every run well under a second.
constexpr std::size_t kMaxLines = 12;

void check(bool ok) {
  if (!ok) std::abort();
}

std::string collect(const std::function<void(reportsink&)>& write) {
  std::string out;
  reportsink sink([&out](std::string_view block) {
    out += block;
    return true;
  });
  write(sink);
  check(sink.finish());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const explanation ex = explain(bytes);

  const std::string report = collect([&](reportsink& s) { makereport(bytes, s); });
  const std::string text = collect([&](reportsink& s) { writetext(ex, s); });
  check(report.ends_with(std::string(verdictline(ex.preserving())) + "\n"));
  check(text.ends_with("\n\n" + std::string(verdictline(ex.preserving())) + "\n"));

  const std::string json = collect([&](reportsink& s) { writejson(ex, s); });
  std::vector<std::string> strings;
  check(parsejson(json, &strings));
  // The first strings are the key "schemas" and the names of the sub-schemas.
  const flatinput& in = ex.input();
  std::size_t at = 1;
  for (std::size_t r = 0; r < in.nschemas; ++r)
    for (std::uint32_t id : in.schema(r))
      check(at < strings.size() && strings[at++] == ex.name(id));

  // Searched in windows of two, as inputs of many dependencies are, which
  // also takes the derivations that the walk along the inside dependencies
  // gives without a search.
  const explanation windowed = explain(bytes, {}, handing::between, 2);
  check(windowed.preserving() == ex.preserving());

  const input sets = parseinput(bytes);
  if (sets.schemas.size() <= kMaxLines && sets.deps.size() <= kMaxLines) {
    check(checkcertificate(sets, ex).empty());
    check(checkcertificate(sets, windowed).empty());
  }
  return 0;
}
