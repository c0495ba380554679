#include "cycles.h"

#include <algorithm>
#include <utility>

#include "components.h"
#include "depsets.h"
#include "pages.h"

namespace {

using u32 = std::uint32_t;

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
  classes joined =
      joinedbyschemas(in, components(singleleftedges(in, [&](u32 d) { return dropped[d] == 0; })));
  return verifyreached(in, dropped, verified,
                       [&](u32 a, u32 b) { return joined.root(a) == joined.root(b); });
}
