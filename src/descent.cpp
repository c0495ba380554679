#include "descent.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "bits.h"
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
// in the walk's tree are those numbered from node_[a].first up to before
// node_[a].end. Numbers count from 1, so that zero marks an attribute the
// walk never entered; it lies below nothing else.
//
// Along a chain each step waits for the memory of the next attribute, at a
// random place when the ids are not in chain order: an attribute's record
// holds all that entering it reads, its numbers, where its edges lie and its
// first edge, so that a chain costs one wait per attribute.
class descentwalk {
 public:
  // The edges' places are copied into the records, and their list freed.
  descentwalk(keyedlists edges, u32 nattrs) : items_(std::move(edges.items)), node_(nattrs + 1) {
    for (u32 a = 0; a <= nattrs; ++a) {
      node_[a].begin = edges.off[a];
      node_[a].target =
          a < nattrs && edges.off[a] < edges.off[a + 1] ? items_[edges.off[a]] : kNoEdge;
    }
    edges.off = pagesvector<u32>();
    // A walk begun inside a chain would leave the part of the chain before
    // it in a tree of its own; started where no edge enters, it takes the
    // whole chain.
    std::vector<std::uint64_t> entered(nattrs / 64 + 1, 0);
    for (u32 b : items_) setbit(entered, b);
    for (u32 a = 0; a < nattrs; ++a)
      if (!hasbit(entered, a)) walkfrom(a);
    for (u32 a = 0; a < nattrs; ++a) walkfrom(a);
  }

  // b lies below a, or below one of a's first kHop edges' ends: many
  // sources that share one descendant reach it through their own edges, but
  // the tree holds it below one of them only.
  bool reaches(u32 a, u32 b) const {
    if (below(a, b)) return true;
    const u32 from = node_[a].begin;
    const u32 to = std::min(node_[a + 1].begin, from + kHop);
    return std::any_of(items_.begin() + from, items_.begin() + to,
                       [&](u32 c) { return below(c, b); });
  }

  // b lies above a in the walk's tree.
  bool above(u32 a, u32 b) const { return below(b, a); }

 private:
  static constexpr u32 kHop = 8;
  static constexpr u32 kNoEdge = std::numeric_limits<u32>::max();
  static constexpr u32 kFirst = std::numeric_limits<u32>::max();

  struct node {
    u32 first, end;
    u32 begin;   // where its edges lie in items_, up to the next one's begin
    u32 target;  // the end of its first edge, or kNoEdge
  };
  struct place {
    u32 at;
    u32 next;  // its next edge in items_, or kFirst before the first
  };

  // b lies below a in the walk's tree.
  bool below(u32 a, u32 b) const {
    const u32 at = node_[b].first;
    return node_[a].first <= at && at < node_[a].end;
  }

  void walkfrom(u32 root) {
    if (node_[root].first != 0 || node_[root].target == kNoEdge) return;
    enter(root);
    while (!stack_.empty()) {
      place& top = stack_.back();
      const u32 a = top.at;
      u32 b = kNoEdge;
      if (top.next == kFirst) {
        b = node_[a].target;
        top.next = node_[a].begin + 1;
      } else if (top.next < node_[a + 1].begin) {
        b = items_[top.next++];
      }
      if (b == kNoEdge) {
        node_[a].end = clock_ + 1;
        stack_.pop_back();
      } else if (node_[b].first == 0) {
        enter(b);
      }
    }
  }

  void enter(u32 a) {
    node_[a].first = ++clock_;
    stack_.push_back({a, kFirst});
  }

  pagesvector<u32> items_;
  pagesvector<node> node_;  // and one past the last, for the last one's end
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
  const descentwalk walk(verifiededges(in, verified), in.nattrs);
  std::size_t open = 0;
  for (u32 d = 0; d < in.ndeps(); ++d) {
    if (dropped[d] || verified[d]) continue;
    verified[d] = heldbywalk(in, d, walk);
    open += !verified[d];
  }
  return open;
}
