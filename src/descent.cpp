#include "descent.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "idlists.h"
#include "pages.h"

namespace {

using u32 = std::uint32_t;

// Left sets larger than this are not looked at: each right member is tried
// with every left member.
constexpr std::size_t kFewLeft = 4;

// The edges a -> b of the verified dependencies whose left set is {a}.
keyedlists verifiededges(const flatinput& in, std::span<const std::uint8_t> verified) {
  return makelists(in.nattrs, [&](auto emit) {
    for (u32 d = 0; d < in.ndeps(); ++d) {
      if (!verified[d] || in.left(d).size() != 1) continue;
      const u32 a = in.left(d)[0];
      for (u32 b : in.right(d))
        if (b != a) emit(a, b);
    }
  });
}

// The numbers of one depth-first walk over the edges: the attributes below a
// in the walk's tree are those numbered from its record's `first` up to
// before its `end`. Numbers count from 1, so that zero marks an attribute the
// walk never entered; it lies below nothing else.
class descentwalk {
 public:
  explicit descentwalk(keyedlists edges) : node_(std::move(edges)) {
    walkfromroots(node_, [&](u32 root) { walkfrom(root); });
  }

  // b lies below a, or below one of a's first kHop edges' ends: many
  // sources that share one descendant reach it through their own edges, but
  // the tree holds it below one of them only.
  bool reaches(u32 a, u32 b) const {
    if (below(a, b)) return true;
    const auto next = node_.edges(a, kHop);
    return std::any_of(next.begin(), next.end(), [&](u32 c) { return below(c, b); });
  }

  // b lies above a in the walk's tree.
  bool above(u32 a, u32 b) const { return below(b, a); }

 private:
  static constexpr u32 kHop = 8;

  struct record {
    u32 first, end;
    u32 begin, target;  // see walkedges
  };
  using place = walkedges<record>::place;

  // b lies below a in the walk's tree.
  bool below(u32 a, u32 b) const {
    const u32 at = node_[b].first;
    return node_[a].first <= at && at < node_[a].end;
  }

  void walkfrom(u32 root) {
    if (node_[root].first != 0 || node_[root].target == walkedges<record>::kNone) return;
    walkdepthfirst(
        node_, stack_, root, [&](u32 b) { return node_[b].first == 0; },
        [&](u32 b, u32, u32) { node_[b].first = ++clock_; },
        [&](u32 a) { node_[a].end = clock_ + 1; });
  }

  walkedges<record> node_;
  std::vector<place> stack_;
  u32 clock_ = 0;
};

// Every right member of d outside its left set is reached from a member of
// the left set (see descentwalk::reaches), or, when the left set is {a},
// lies above a: d is the edge that closes the cycle (see verifybydescent).
bool heldbywalk(const flatinput& in, u32 d, const descentwalk& walk) {
  const auto left = in.left(d);
  const auto right = in.right(d);
  if (left.size() > kFewLeft) return false;
  const bool closes = left.size() == 1;
  return std::all_of(right.begin(), right.end(), [&](u32 b) {
    return std::any_of(left.begin(), left.end(), [&](u32 a) {
      return a == b || walk.reaches(a, b) || (closes && walk.above(a, b));
    });
  });
}

}  // namespace

std::size_t verifybydescent(const flatinput& in, std::span<const std::uint8_t> dropped,
                            std::span<std::uint8_t> verified) {
  const descentwalk walk(verifiededges(in, verified));
  std::size_t open = 0;
  for (u32 d = 0; d < in.ndeps(); ++d) {
    if (dropped[d] || verified[d]) continue;
    verified[d] = heldbywalk(in, d, walk);
    open += !verified[d];
  }
  return open;
}
