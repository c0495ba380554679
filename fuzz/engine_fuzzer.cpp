// Differential fuzzer: the closure and preservation test against the
// straightforward reference, on inputs parsed from arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "deps.h"
#include "files.h"
#include "reference.h"

namespace {

// The reference is cubic and worse; this keeps every run well under a second.
constexpr std::size_t kMaxLines = 12;

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  input in = parseinput(std::string_view(reinterpret_cast<const char*>(data), size));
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
