#include "descent.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "bits.h"
#include "depsets.h"
#include "idlists.h"
#include "pages.h"

namespace {

using u32 = std::uint32_t;

// The numbers of one depth-first walk over the edges: the attributes below a
// in the walk's tree are those numbered from span_[a].first up to before
// span_[a].end. Numbers count from 1, so that zero marks an attribute the walk
// never entered; it lies below nothing else. Both numbers of an attribute lie
// together, as the attributes lie at random places.
class descentwalk {
 public:
  explicit descentwalk(keyedlists edges, u32 nattrs) : edges_(std::move(edges)), span_(nattrs) {
    // A walk begun inside a chain would leave the part of the chain before
    // it in a tree of its own; started where no edge enters, it takes the
    // whole chain.
    std::vector<std::uint64_t> entered(nattrs / 64 + 1, 0);
    for (u32 b : edges_.items) setbit(entered, b);
    for (u32 a = 0; a < nattrs; ++a)
      if (!hasbit(entered, a)) walkfrom(a);
    for (u32 a = 0; a < nattrs; ++a) walkfrom(a);
  }

  // b lies below a, or below one of a's first kHop edges' ends: many
  // sources that share one descendant reach it through their own edges, but
  // the tree holds it below one of them only.
  bool reaches(u32 a, u32 b) const {
    if (below(a, b)) return true;
    const auto next = edges_[a];
    return std::any_of(next.begin(), next.begin() + std::min(next.size(), kHop),
                       [&](u32 c) { return below(c, b); });
  }

 private:
  static constexpr std::size_t kHop = 8;

  // b lies below a in the walk's tree.
  bool below(u32 a, u32 b) const {
    const u32 at = span_[b].first;
    return span_[a].first <= at && at < span_[a].end;
  }

  struct interval {
    u32 first;
    u32 end;
  };
  struct place {
    u32 node;
    u32 next;  // its next edge
  };

  void walkfrom(u32 root) {
    if (span_[root].first != 0 || edges_[root].empty()) return;
    enter(root);
    while (!stack_.empty()) {
      place& top = stack_.back();
      if (top.next == edges_.off[top.node + 1]) {
        span_[top.node].end = clock_ + 1;
        stack_.pop_back();
        continue;
      }
      const u32 b = edges_.items[top.next++];
      if (span_[b].first == 0) enter(b);
    }
  }

  void enter(u32 a) {
    span_[a].first = ++clock_;
    stack_.push_back({a, edges_.off[a]});
  }

  keyedlists edges_;
  pagesvector<interval> span_;
  std::vector<place> stack_;
  u32 clock_ = 0;
};

}  // namespace

std::size_t verifybydescent(const flatinput& in, std::span<const std::uint8_t> dropped,
                            std::span<std::uint8_t> verified) {
  const descentwalk walk(singleleftedges(in, [&](u32 d) { return verified[d] != 0; }), in.nattrs);
  return verifyreached(in, dropped, verified, [&](u32 a, u32 b) { return walk.reaches(a, b); });
}
