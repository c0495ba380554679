#include "components.h"

#include <algorithm>
#include <limits>
#include <utility>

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
// Indexes count from 1, so that the fresh zeros of index_ mark the nodes not
// entered yet. A node's low link is no longer read once its component is
// known, and takes the component's number; its index then becomes kDone,
// which no low link reaches. The two stacks can each grow to every node: they
// are reserved whole, so that no doubling copies them, and only what is used
// is touched.
class tarjan {
 public:
  // With `order`, also lists the nodes component by component, each
  // component's in the order the search entered them.
  explicit tarjan(const keyedlists& next, pagesvector<u32>* order = nullptr)
      : next_(next), index_(next.off.size() - 1), low_(next.off.size() - 1), order_(order) {
    stack_.reserve(index_.size());
    calls_.reserve(index_.size());
    if (order_) order_->reserve(index_.size());
  }

  componentmap run() && {
    for (u32 root = 0; root < index_.size(); ++root) {
      if (index_[root] != kNone) continue;
      enter(root);
      while (!calls_.empty()) advance();
    }
    index_ = pagesvector<u32>();
    result_.of = packedids(low_, result_.size.size());
    return std::move(result_);
  }

 private:
  static constexpr u32 kNone = 0;
  static constexpr u32 kDone = std::numeric_limits<u32>::max();

  void enter(u32 v) {
    index_[v] = low_[v] = counter_++;
    stack_.push_back(v);
    calls_.emplace_back(v, next_.off[v]);
  }

  // Takes the next edge of the node on top of the call stack, or leaves it.
  void advance() {
    auto& [v, pos] = calls_.back();
    if (pos < next_.off[v + 1]) {
      u32 w = next_.items[pos++];
      if (index_[w] == kNone) {
        enter(w);
      } else {
        low_[v] = std::min(low_[v], index_[w]);
      }
      return;
    }
    u32 done = v;
    calls_.pop_back();
    if (!calls_.empty())
      low_[calls_.back().first] = std::min(low_[calls_.back().first], low_[done]);
    if (low_[done] == index_[done]) pop(done);
  }

  // Makes the nodes on the stack down to `root` one component; they lie on
  // it in the order they were entered.
  void pop(u32 root) {
    const u32 c = static_cast<u32>(result_.size.size());
    auto first = stack_.end();
    do --first;
    while (*first != root);
    for (auto it = first; it != stack_.end(); ++it) {
      index_[*it] = kDone;
      low_[*it] = c;
      if (order_) order_->push_back(*it);
    }
    result_.size.push_back(static_cast<u32>(stack_.end() - first));
    stack_.erase(first, stack_.end());
  }

  const keyedlists& next_;
  pagesvector<u32> index_, low_, stack_;
  pagesvector<std::pair<u32, u32>> calls_;  // node, position in its edge list
  pagesvector<u32>* order_;
  u32 counter_ = 1;
  componentmap result_;
};

}  // namespace

componentmap components(const flatinput& in, const fclosure& fc) {
  keyedlists next = singleedges(in, fc);
  return tarjan(next).run();
}

walkedcomponents walkcomponents(const flatinput& in, const fclosure& fc) {
  keyedlists next = singleedges(in, fc);
  walkedcomponents out;
  out.comps = tarjan(next, &out.order).run();
  return out;
}

pagesvector<std::uint32_t> samez(const flatinput& in, std::span<const std::uint8_t> verified,
                                 std::span<const std::uint64_t> eu, const componentmap& comps) {
  auto ineu = [&](u32 a) { return (eu[a / 64] >> (a % 64)) & 1; };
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
  const componentmap same = tarjan(next).run();
  next = keyedlists();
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
