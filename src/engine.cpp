#include "engine.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "bits.h"
#include "depsets.h"
#include "descent.h"
#include "hubschemas.h"
#include "idlists.h"
#include "localorder.h"
#include "pages.h"
#include "parallel.h"
#include "zsearch.h"

namespace {

using u32 = std::uint32_t;

// Marks made at their first use: most left sets are scanned instead.
class lazymarks {
 public:
  explicit lazymarks(std::size_t n) : n_(n) {}
  stamps& get() {
    if (!at_) at_ = std::make_unique<stamps>(n_);
    return *at_;
  }

 private:
  std::size_t n_;
  std::unique_ptr<stamps> at_;
};

// Before any search, the dependencies that need none are settled.
class settlement {
 public:
  explicit settlement(const flatinput& in) : in_(in), verified_(in.ndeps()), drop_(in.ndeps()) {
    byschema_ = schemasbyattribute(in);
    for (u32 d = 0; d < in.ndeps(); ++d) emptyleft_ = emptyleft_ || in.left(d).empty();
    markjoining();
    hubs_.emplace(byschema_, in.nattrs, in.nschemas);
  }

  // Repeats and dependencies whose right set lies in their left set hold
  // whenever the others do, and add nothing to any closure: they are
  // dropped. A dependency inside one sub-schema holds in its projection and
  // is verified; deciding these first lets every search use them (see
  // zsearch::derive). The rest are open.
  // The cheap cases come first: trivial ones, and those inside a sub-schema
  // of a member that is no hub. Repeats are then merged among the others
  // only (a repeat of a verified dependency is verified too), before the
  // check among hubs, which may read many sub-schemas for each.
  void settle() {
    if (anyunreachable()) {
      lost_ = true;
      return;
    }
    std::atomic<bool> lost = false;
    const std::vector<u32> hubdeps =
        inhalves(static_cast<u32>(in_.ndeps()),
                 [&](u32 d, auto& mark) { return settlecheap(d, mark, lost); });
    if (!lost) {
      for (u32 d : repeats()) drop_[d] = true;
      inhalves(static_cast<u32>(hubdeps.size()), [&](u32 i, auto& mark) {
        settlehub(hubdeps[i], mark, lost);
        return false;
      });
    }
    lost_ = lost;
  }

  // Some dependency is known to be lost without a search.
  bool lost() const { return lost_; }

  // The flags of the dropped and of the verified dependencies, handed on;
  // settle() must have run.
  pagesvector<std::uint8_t> takedropped() { return std::move(drop_); }
  pagesvector<std::uint8_t> takeverified() { return std::move(verified_); }

 private:
  // Lists shorter than this are settled in one thread.
  static constexpr u32 kSplitFrom = 1 << 15;
  // How many dependencies ahead repeats() hashes.
  static constexpr u32 kAhead = 8;
  // How many dependencies settlerange() reads ahead for at a time.
  static constexpr u32 kBlock = 16;
  static constexpr std::size_t kFew = 8;

  // Calls each(i, mark) for i in [0, n), with marks of its thread, in two
  // halves that two threads take when n is large; each settles on its own.
  // Returns, ascending, the i for which each returned true.
  template <class Each>
  std::vector<u32> inhalves(u32 n, Each each) {
    auto half = [&](u32 from, u32 to) {
      lazymarks mark(in_.nattrs);
      std::vector<u32> picked;
      for (u32 i = from; i < to; ++i)
        if (each(i, mark)) picked.push_back(i);
      return picked;
    };
    if (n < kSplitFrom) return half(0, n);
    std::vector<u32> first, second;
    together([&] { second = half(n / 2, n); }, [&] { first = half(0, n / 2); });
    first.insert(first.end(), second.begin(), second.end());
    return first;
  }

  // Settles d unless `lost` tells that some dependency is lost, here or in
  // the other half; nothing else is needed then. True when d is left for
  // settlehub(). The sub-schema lists of the members lie at random places:
  // at the start of each block of dependencies, where each list lies is
  // read for all of them, then the lists, so that the misses overlap.
  bool settlecheap(u32 d, lazymarks& mark, std::atomic<bool>& lost) {
    if (lost.load(std::memory_order_relaxed)) return false;
    if (d % kBlock == 0) {
      const u32 end = std::min(static_cast<u32>(in_.ndeps()), d + kBlock);
      touchlists(byschema_, [&](auto visit) {
        for (u32 e = d; e < end; ++e) eachmember(e, visit);
      });
    }
    drop_[d] = trivial(d, mark);
    if (drop_[d]) return false;
    const u32 rare = rarest(d);
    if (byschema_[rare].size() > kHubFrom) return true;
    const auto within = byschema_[rare];
    verified_[d] = std::any_of(within.begin(), within.end(), [&](u32 r) { return holds(d, r); });
    if (!verified_[d] && unreachable(d, mark)) lost.store(true, std::memory_order_relaxed);
    return false;
  }

  // Settles d, whose every member is a hub, as settlecheap() does others.
  void settlehub(u32 d, lazymarks& mark, std::atomic<bool>& lost) {
    if (drop_[d] || lost.load(std::memory_order_relaxed)) return;
    const auto within = hubs_->holding(rarest(d), members(d, mark));
    verified_[d] = std::any_of(within.begin(), within.end(), [&](u32 r) { return holds(d, r); });
    if (!verified_[d] && unreachable(d, mark)) lost.store(true, std::memory_order_relaxed);
  }

  // Calls each(a) for the first few members of each side of d: the members
  // of a long side do not wait on each other.
  template <class Each>
  void eachmember(u32 d, Each each) const {
    for (auto side : {in_.left(d), in_.right(d)})
      for (u32 a : side.first(std::min<std::size_t>(side.size(), kFew))) each(a);
  }

  // The dependencies neither dropped nor verified yet whose two sides, taken
  // as sets, repeat those of an earlier one. The hashes are made kAhead
  // dependencies ahead, and their places in the table, which are random,
  // asked for then.
  std::vector<u32> repeats() const {
    std::vector<u32> open, repeat;
    for (u32 d = 0; d < in_.ndeps(); ++d)
      if (!drop_[d] && !verified_[d]) open.push_back(d);
    const std::size_t n = open.size();
    if (n < 2) return repeat;
    stamps mark(in_.nattrs);
    std::size_t size = 16;
    while (size < 2 * n) size *= 2;
    pagesvector<u32> table(size);            // dependency + 1, by hash of its sets; zeros
    std::array<std::size_t, kAhead> home{};  // of open[k] at k % kAhead
    auto hash = [&](std::size_t k) {
      home[k % kAhead] = depsethash(in_, open[k]) & (size - 1);
      __builtin_prefetch(&table[home[k % kAhead]]);
    };
    for (std::size_t k = 0; k < std::min<std::size_t>(n, kAhead); ++k) hash(k);
    for (std::size_t k = 0; k < n; ++k) {
      const u32 d = open[k];
      std::size_t i = home[k % kAhead];
      if (k + kAhead < n) hash(k + kAhead);
      bool same = false;
      for (; table[i] != 0 && !same; i = (i + 1) & (size - 1))
        same = samedepsets(in_, table[i] - 1, d, mark);
      if (same)
        repeat.push_back(d);
      else
        table[i] = d + 1;
    }
    return repeat;
  }

  // Calls test(inleft) with a membership test for the left set of d.
  template <class Test>
  bool withleft(u32 d, lazymarks& mark, Test test) const {
    return withleftset(
        in_, d, [&]() -> stamps& { return mark.get(); }, test);
  }

  // The right set lies inside the left set.
  bool trivial(u32 d, lazymarks& mark) const {
    return rightinleft(in_, d, [&]() -> stamps& { return mark.get(); });
  }

  // A member of the right set outside the left set never joins Z. A step
  // adds only members of its sub-schema, and only when Z meets it or they
  // lie in closure(∅): an attribute in no sub-schema, or, when no left set
  // is empty, only in sub-schemas of its own, joins Z only as a member of
  // the left set.
  bool unreachable(u32 d, lazymarks& mark) const {
    return withleft(d, mark, [&](auto inleft) {
      for (u32 b : in_.right(d))
        if (!inleft(b) && alone(b)) return true;
      return false;
    });
  }

  // Some dependency has a member of its right set that never joins Z (see
  // unreachable). The right sets are read once, in order, before the
  // settling reads the sub-schemas of each dependency at random places: an
  // attribute left out of the decomposition makes every dependency that gives
  // it lost, wherever the first of them stands in the list.
  bool anyunreachable() const {
    lazymarks mark(in_.nattrs);
    for (u32 d = 0; d < in_.ndeps(); ++d)
      for (u32 b : in_.right(d))
        if (alone(b) && unreachable(d, mark)) return true;
    return false;
  }

  // Marks in one pass over the sub-schemas the attributes that a step can
  // add to Z from a start without them (see alone).
  void markjoining() {
    joining_.assign(in_.nattrs / 64 + 1, 0);
    for (u32 r = 0; r < in_.nschemas; ++r)
      if (emptyleft_ || in_.schema(r).size() > 1)
        for (u32 a : in_.schema(r)) setbit(joining_, a);
  }

  // b lies in no sub-schema, or, when no left set is empty, only in
  // sub-schemas of its own.
  bool alone(u32 b) const { return !hasbit(joining_, b); }

  // The member of d in the fewest sub-schemas. When it is a hub, so is
  // every member.
  u32 rarest(u32 d) const { return rarestmember(in_, byschema_, d); }

  // Left and right sets lie inside sub-schema r.
  bool holds(u32 d, u32 r) const { return depinschema(in_, byschema_, d, r); }

  // The number of distinct members of d.
  std::size_t members(u32 d, lazymarks& mark) const {
    return depmembers(in_, d, [&]() -> stamps& { return mark.get(); });
  }

  const flatinput& in_;
  keyedlists byschema_;  // sub-schemas holding each attribute, ascending
  // A flag per dependency, zeros when made.
  pagesvector<std::uint8_t> verified_;
  pagesvector<std::uint8_t> drop_;  // the trivial dependencies, then also repeats
  // A bit per attribute that is not alone: one that some sub-schema of two or
  // more holds, or, when a left set is empty, any sub-schema.
  std::vector<std::uint64_t> joining_;
  std::optional<hubschemas> hubs_;
  bool emptyleft_ = false;  // some left set is empty
  bool lost_ = false;
};

// Open dependencies, neither dropped nor verified, are left after the
// settling and the walk along the verified dependencies (see
// verifybydescent). The walk runs whenever one is open: it costs a pass over
// the dependencies and one over the attributes, as one search may.
bool anyopenleft(const flatinput& in, std::span<const std::uint8_t> dropped,
                 std::span<std::uint8_t> verified) {
  std::size_t open = 0;
  for (u32 d = 0; d < in.ndeps(); ++d) open += !dropped[d] && !verified[d];
  return open != 0 && verifybydescent(in, dropped, verified) != 0;
}

constexpr std::size_t kLastBudget = std::numeric_limits<std::size_t>::max() / 8;

// The verdict is the conjunction over all dependencies, so the order of the
// searches does not change it, but it decides their cost: a search along a
// chain is short when the dependencies further along are verified already.
// The searches start in the order of zsearch::rank and go in rounds with a
// work budget that grows fourfold and in alternate directions; a search over
// budget waits for the next round, when more dependencies it can use are
// verified. The work given up in all rounds is at most a third of that of the
// last one.
bool searchopen(const flatinput& in, pagesvector<std::uint8_t> verified, std::size_t firstbudget) {
  zsearch search(in, verified);
  verified = pagesvector<std::uint8_t>();
  pagesvector<u32> open = search.takeopen();
  for (u32 d : open) search.expect(d);
  std::size_t budget = open.size() == 1 ? std::numeric_limits<std::size_t>::max() : firstbudget;
  while (!open.empty()) {
    // The searches over budget stay in the list, in their order, for the next round.
    std::size_t later = 0;
    for (u32 d : open) {
      searchresult r = search.derive(d, budget);
      if (r == searchresult::lost) return false;
      if (r == searchresult::unsettled) open[later++] = d;
      if (r == searchresult::preserved) search.verify(d);
    }
    open.resize(later);
    std::reverse(open.begin(), open.end());
    budget = budget > kLastBudget ? std::numeric_limits<std::size_t>::max() : budget * 4;
    // A search left alone has nothing to wait for.
    if (open.size() == 1) budget = std::numeric_limits<std::size_t>::max();
  }
  return true;
}

}  // namespace

// The preservation test. A dependency X -> Y is preserved when Y lies in Z,
// the least superset of X closed under every sub-schema's step
// Z := Z ∪ (closure(Z ∩ R) ∩ R). Each step only adds attributes that the
// projected dependencies derive from X, and a set closed under every step
// stays closed whatever the order of the steps, so any order of visits that
// revisits each sub-schema after its part of Z grew reaches the same Z as
// repeated passes over the whole decomposition in list order.
//
// The dependencies left open are searched on a copy renumbered for locality
// (see localorder), without the dropped ones; the given input is released
// first, so that the two are held together only while the copy is made.
bool flatpreserving(flatinput in, std::size_t firstbudget) {
  pagesvector<std::uint8_t> dropped, verified;
  {
    settlement settled(in);
    settled.settle();
    if (settled.lost()) return false;
    dropped = settled.takedropped();
    verified = settled.takeverified();
  }
  // The settling's lists of sub-schemas are gone before the walks, which
  // settle most inputs they run on; the renumbering makes them again.
  if (!anyopenleft(in, dropped, verified)) return true;
  localinput local;
  {
    pagesvector<std::uint8_t> keep(in.ndeps());
    for (u32 d = 0; d < in.ndeps(); ++d) keep[d] = !dropped[d];
    dropped = pagesvector<std::uint8_t>();
    local = localorder(in, schemasbyattribute(in), keep);
  }
  local.newid = pagesvector<u32>();
  pagesvector<std::uint8_t> localverified(local.dep.size());
  for (u32 i = 0; i < local.dep.size(); ++i) localverified[i] = verified[local.dep[i]];
  verified = pagesvector<std::uint8_t>();
  in = flatinput{};
  local.dep = pagesvector<u32>();
  return searchopen(local.in, std::move(localverified), std::max<std::size_t>(firstbudget, 1));
}
