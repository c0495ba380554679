// Differential fuzzer: the whole report, the closure and the preservation test
// against the straightforward reference, on inputs parsed from arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "deps.h"
#include "engine.h"
#include "files.h"
#include "flatreader.h"
#include "reference.h"
#include "report_testing.h"

namespace {

// The reference is cubic and worse; this keeps every run well under a second.
constexpr std::size_t kMaxLines = 12;

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  input in = parseinput(bytes);

  // The tool's own path, from bytes to report, when the input is small enough
  // for the reference to judge it whole.
  if (in.schemas.size() <= kMaxLines && in.deps.size() <= kMaxLines) {
    const std::string want = reference::report(bytes);
    // As it runs, cut into short stretches read by two threads, with every
    // name hashing alike, so that only the name-by-name confirmation tells
    // sets apart, and with the check that large inputs make before they try
    // matching.
    const reporttuning ways[] = {{},
                                 {.splitfrom = 0, .stretch = 1 + size % 23},
                                 {.splitfrom = 0,
                                  .stretch = 1 + size % 5,
                                  .namehash = [](std::string_view) -> std::uint64_t { return 7; }},
                                 {.gatefrom = 0}};
    for (const reporttuning& tuning : ways) {
      std::string fast;
      reportsink sink([&fast](std::string_view block) {
        fast += block;
        return true;
      });
      makereport(bytes, sink, tuning);
      check(sink.finish() && fast == want);
    }
    // The engine alone, with budgets so small that its searches take many
    // rounds and come back when others have been verified.
    const bool preserved = reference::ispreserving(in.schemas, in.deps);
    const flatinput flat = parseflat(bytes);
    for (std::size_t budget : {1, 5}) check(flatpreserving(flat, budget) == preserved);
  }

  if (in.schemas.size() > kMaxLines) in.schemas.resize(kMaxLines);
  if (in.deps.size() > kMaxLines) in.deps.resize(kMaxLines);
  const input before = in;

  check(ispreserving(in.schemas, in.deps) == reference::ispreserving(in.schemas, in.deps));
  for (const attrset& start : in.schemas) {
    check(lezaras(in.deps, start) == reference::lezaras(in.deps, start));
  }
  check(lezaras(in.deps, {}) == reference::lezaras(in.deps, {}));

  // Neither list may have been changed.
  check(in.schemas == before.schemas);
  for (std::size_t i = 0; i < in.deps.size(); ++i) {
    check(in.deps[i].left == before.deps[i].left && in.deps[i].right == before.deps[i].right);
  }
  return 0;
}
