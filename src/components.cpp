#include "components.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "bits.h"
#include "idlists.h"
#include "pages.h"

namespace {

using u32 = std::uint32_t;
constexpr u32 kNoLowest = std::numeric_limits<u32>::max();

// The edges a -> b of single-attribute dependencies, by a.
keyedlists singleedges(const flatinput& in, const fclosure& fc) {
  return makelists(in.nattrs, [&](auto emit) {
    for (u32 d = 0; d < in.ndeps(); ++d) {
      if (fc.need(d) != 1) continue;
      u32 a = 0;
      for (u32 x : in.left(d))
        if (!fc.ine(x)) a = x;
      for (u32 b : in.right(d))
        if (!fc.ine(b)) emit(a, b);
    }
  });
}

// Tarjan's search without recursion, so that long chains cannot exhaust the stack.
// Indexes count from 1, so that the fresh zeros mark the nodes not entered
// yet. A node's low link is no longer read once its component is known, and
// takes the component's number; its index then becomes kDone, which no low
// link reaches. The two stacks can each grow to every node: they are
// reserved whole, so that no doubling copies them, and only what is used is
// touched.
//
// A node's record holds all that entering it reads: its index and its low
// link beside where its edges lie and its first edge (see walkedges), so
// that a chain of shuffled ids costs one wait per node.
class tarjan {
 public:
  // With `order`, also lists the nodes component by component, each
  // component's in the order the search entered them.
  // The edges' places are copied into the records, and their list freed.
  explicit tarjan(keyedlists next, pagesvector<u32>* order = nullptr)
      : node_(std::move(next)), order_(order) {
    stack_.reserve(node_.size());
    calls_.reserve(node_.size());
    if (order_) order_->reserve(node_.size());
  }

  componentmap run() && {
    const u32 n = node_.size();
    for (u32 root = 0; root < n; ++root) {
      if (node_[root].index != kNone) continue;
      enter(root);
      while (!calls_.empty()) advance();
    }
    // Both stacks are empty: their pages go before the result is made.
    stack_ = pagesvector<u32>();
    calls_ = pagesvector<call>();
    node_.dropedges();
    result_.of = packedids(n, result_.size.size(), [&](u32 v) { return node_[v].low; });
    return std::move(result_);
  }

 private:
  static constexpr u32 kNone = 0;
  static constexpr u32 kDone = std::numeric_limits<u32>::max();
  struct node {
    u32 index, low;
    u32 begin, target;  // see walkedges
  };
  using call = walkedges<node>::place;

  void enter(u32 v) {
    node_[v].index = node_[v].low = counter_++;
    stack_.push_back(v);
    calls_.push_back({v});
  }

  // Takes the next edge of the node on top of the call stack, or leaves it.
  void advance() {
    call& c = calls_.back();
    const u32 v = c.at;
    const u32 w = node_.next(v, c.pos);
    if (w != walkedges<node>::kNone) {
      if (node_[w].index == kNone) {
        enter(w);
      } else {
        node_[v].low = std::min(node_[v].low, node_[w].index);
      }
      return;
    }
    calls_.pop_back();
    if (!calls_.empty()) {
      node& parent = node_[calls_.back().at];
      parent.low = std::min(parent.low, node_[v].low);
    }
    if (node_[v].low == node_[v].index) pop(v);
  }

  // Makes the nodes on the stack down to `root` one component; they lie on
  // it in the order they were entered.
  void pop(u32 root) {
    const u32 c = static_cast<u32>(result_.size.size());
    auto first = stack_.end();
    do --first;
    while (*first != root);
    for (auto it = first; it != stack_.end(); ++it) {
      node_[*it].index = kDone;
      node_[*it].low = c;
      if (order_) order_->push_back(*it);
    }
    result_.size.push_back(static_cast<u32>(stack_.end() - first));
    stack_.erase(first, stack_.end());
  }

  walkedges<node> node_;
  pagesvector<u32> stack_;
  pagesvector<call> calls_;
  pagesvector<u32>* order_;
  u32 counter_ = 1;
  componentmap result_;
};

}  // namespace

componentmap components(const flatinput& in, const fclosure& fc) {
  return tarjan(singleedges(in, fc)).run();
}

walkedcomponents walkcomponents(const flatinput& in, const fclosure& fc) {
  walkedcomponents out;
  out.comps = tarjan(singleedges(in, fc), &out.order).run();
  return out;
}

pagesvector<std::uint32_t> samez(const flatinput& in, std::span<const std::uint8_t> verified,
                                 std::span<const std::uint64_t> eu, const componentmap& comps) {
  auto ineu = [&](u32 a) { return hasbit(eu, a); };
  auto shared = [&](u32 a) { return comps.size[comps.of[a]] > 1; };
  bool anyshared = false;
  for (std::size_t c = 0; c < comps.size.size() && !anyshared; ++c) anyshared = comps.size[c] > 1;
  if (!anyshared) return {};
  keyedlists next = makelists(in.nattrs, [&](auto emit) {
    for (u32 d = 0; d < in.ndeps(); ++d) {
      if (!verified[d]) continue;
      u32 outside = 0, a = 0;
      for (u32 x : in.left(d))
        if (!ineu(x)) ++outside, a = x;
      if (outside != 1 || !shared(a)) continue;
      for (u32 b : in.right(d))
        if (b != a && !ineu(b) && comps.of[b] == comps.of[a]) emit(a, b);
    }
  });
  if (next.items.empty()) return {};
  const componentmap same = tarjan(std::move(next)).run();
  pagesvector<u32> lowest(same.size.size(), kNoLowest), key(in.nattrs);
  bool any = false;
  for (u32 a = 0; a < in.nattrs; ++a) {
    u32& first = lowest[same.of[a]];
    if (first == kNoLowest) first = a;
    key[a] = first;
    any = any || first != a;
  }
  if (!any) return {};
  return key;
}
