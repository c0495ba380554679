#include "cycles.h"

#include <algorithm>
#include <utility>

#include "components.h"
#include "idlists.h"
#include "pages.h"

namespace {

using u32 = std::uint32_t;

// Left sets larger than this are not looked at: each right member is tested
// against every left member.
constexpr std::size_t kFewLeft = 4;

// The edges a -> b of the dependencies not dropped whose left set is {a}.
keyedlists singleedges(const flatinput& in, std::span<const std::uint8_t> dropped) {
  return makelists(in.nattrs, [&](auto emit) {
    for (u32 d = 0; d < in.ndeps(); ++d) {
      if (dropped[d] || in.left(d).size() != 1) continue;
      const u32 a = in.left(d)[0];
      for (u32 b : in.right(d))
        if (b != a) emit(a, b);
    }
  });
}

// Classes of attributes joined pair by pair. Each attribute holds its
// parent's id plus one, and zero at the root of its class, so that the fresh
// zeros make every attribute a class of its own.
class classes {
 public:
  explicit classes(u32 n) : up_(n) {}

  u32 root(u32 a) {
    while (up_[a] != 0) {
      const u32 parent = up_[a] - 1;
      if (up_[parent] != 0) up_[a] = up_[parent];  // halves the path
      a = parent;
    }
    return a;
  }

  void join(u32 a, u32 b) {
    a = root(a);
    b = root(b);
    if (a != b) up_[std::max(a, b)] = std::min(a, b) + 1;
  }

 private:
  pagesvector<u32> up_;
};

// Joins the members of each sub-schema that lie in one component of more
// than one attribute.
classes joinedbyschemas(const flatinput& in, const componentmap& comps) {
  classes joined(in.nattrs);
  struct met {
    u32 schema;  // plus one: the last sub-schema that met the component
    u32 member;  // its member there
  };
  pagesvector<met> last(comps.size.size());
  for (u32 r = 0; r < in.nschemas; ++r) {
    for (u32 a : in.schema(r)) {
      const u32 c = comps.of[a];
      if (comps.size[c] < 2) continue;
      if (last[c].schema == r + 1)
        joined.join(a, last[c].member);
      else
        last[c] = {r + 1, a};
    }
  }
  return joined;
}

}  // namespace

std::size_t verifybycycles(const flatinput& in, std::span<const std::uint8_t> dropped,
                           std::span<std::uint8_t> verified) {
  const componentmap comps = components(singleedges(in, dropped));
  classes joined = joinedbyschemas(in, comps);
  std::size_t open = 0;
  for (u32 d = 0; d < in.ndeps(); ++d) {
    if (dropped[d] || verified[d]) continue;
    const auto left = in.left(d);
    const auto right = in.right(d);
    verified[d] = left.size() <= kFewLeft && std::all_of(right.begin(), right.end(), [&](u32 b) {
                    const u32 rb = joined.root(b);
                    return std::any_of(left.begin(), left.end(),
                                       [&](u32 a) { return a == b || joined.root(a) == rb; });
                  });
    open += !verified[d];
  }
  return open;
}
