#include "engine.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>

#include "closure.h"
#include "components.h"
#include "hash.h"
#include "idlists.h"

namespace {

using u32 = std::uint32_t;

// The search for one dependency at a time: grows Z from its left set by the
// sub-schema steps and by the dependencies verified so far. Sets up its
// closure, components and marks once, on construction.
class zsearch {
 public:
  // `byschema` lists the sub-schemas of each attribute in ascending order;
  // `verified` marks the dependencies known to be preserved, and may grow
  // between searches. Both must outlive the search.
  zsearch(const flatinput& in, const keyedlists& byschema, const std::vector<uint8_t>& verified)
      : in_(in), byschema_(byschema), verified_(verified), amark_(in.nattrs) {
    prepare();
  }

  // Grows Z from the left set of d until it holds the right set or is closed.
  // Every dependency already verified follows from the projections, so Z may
  // grow by them for free before and between the sub-schema steps.
  bool derive(u32 d) {
    startsearch(d);
    std::size_t hhead = 0, shead = 0;
    while (yleft_ > 0) {
      if (hhead < hqueue_.size()) {
        useverified(hqueue_[hhead++]);
        continue;
      }
      if (shead == squeue_.size()) return false;
      u32 r = squeue_[shead++];
      smark_->unset(r);
      step(r);
    }
    return true;
  }

 private:
  struct cacheentry {
    u32 seen = 0;
    std::optional<std::pair<std::size_t, std::size_t>> at;  // in cached_
  };

  void prepare() {
    const u32 n = in_.nattrs;
    fc_ = std::make_unique<fclosure>(in_);
    // First, while its scratch arrays are the only ones in use.
    comps_ = components(in_, *fc_);
    // E ∩ U: every step adds closure(∅) ∩ R, so Z always holds the members of
    // E that some sub-schema holds; they are left implicit.
    eu_.assign(n, 0);
    for (u32 a : fc_->elist()) eu_[a] = !byschema_[a].empty();
    hneed_.resize(in_.ndeps());
    for (u32 d = 0; d < in_.ndeps(); ++d) {
      hneed_[d] = 0;
      for (u32 a : in_.left(d)) hneed_[d] += !eu_[a];
    }
    hcount_.resize(in_.ndeps());
    hmark_ = std::make_unique<stamps>(in_.ndeps());
    zmark_ = std::make_unique<stamps>(n);
    ymark_ = std::make_unique<stamps>(n);
    smark_ = std::make_unique<stamps>(in_.nschemas);
    cachebudget_ = in_.ids.size() + n;
  }

  // Adds a to Z unless it is there already.
  void addz(u32 a) {
    if (eu_[a] || zmark_->has(a)) return;
    zmark_->set(a);
    if (ymark_->has(a)) --yleft_;
    hqueue_.push_back(a);
    for (u32 r : byschema_[a]) {
      if (smark_->has(r)) continue;
      smark_->set(r);
      squeue_.push_back(r);
    }
  }

  // Starts the search of d: Z is its left set, and its right set is wanted.
  void startsearch(u32 d) {
    zmark_->next();
    ymark_->next();
    hmark_->next();
    smark_->next();
    hqueue_.clear();
    squeue_.clear();
    yleft_ = 0;
    for (u32 b : in_.right(d)) {
      if (eu_[b]) continue;
      ymark_->set(b);
      ++yleft_;
    }
    for (u32 a : in_.left(d)) addz(a);
  }

  // Fires the verified dependencies whose left set `a` completes in Z.
  void useverified(u32 a) {
    for (u32 e : fc_->byleft()[a]) {
      if (!verified_[e]) continue;
      if (!hmark_->has(e)) {
        hmark_->set(e);
        hcount_[e] = hneed_[e];
      }
      if (--hcount_[e] == 0)
        for (u32 b : in_.right(e)) addz(b);
    }
  }

  // One sub-schema step: adds closure(Z ∩ R) ∩ R to Z.
  void step(u32 r) {
    start_.clear();
    amark_.next();
    u32 missing = 0;
    for (u32 a : in_.schema(r)) {
      if (fc_->ine(a)) continue;
      if (zmark_->has(a)) {
        start_.push_back(a);
      } else {
        amark_.set(a);
        ++missing;
      }
    }
    // closure(∅) ∩ R lies in Z already; and a full R has nothing to gain.
    if (start_.empty() || missing == 0) return;
    if (cachedstep(r)) return;
    // Stop as soon as every attribute of R outside Z is reached, or the right
    // set is complete.
    fc_->close(start_, [&](u32 b) {
      if (!amark_.has(b)) return false;
      addz(b);
      return --missing == 0 || yleft_ == 0;
    });
  }

  // Attributes of one component share their closure, which is computed in
  // full and kept: for a component of several attributes at once, for a
  // single attribute once it is met a second time. True when the step on r
  // was taken from the kept closure; the start set and the marks of R's
  // missing attributes are those that step() made.
  bool cachedstep(u32 r) {
    u32 c = comps_.of[start_[0]];
    if (!std::all_of(start_.begin(), start_.end(), [&](u32 a) { return comps_.of[a] == c; }))
      return false;
    cacheentry& e = cache_[c];
    if (!e.at && (e.seen++ > 0 || comps_.size[c] > 1)) keep(e);
    if (!e.at) return false;
    auto first = cached_.begin() + static_cast<std::ptrdiff_t>(e.at->first);
    auto last = first + static_cast<std::ptrdiff_t>(e.at->second);
    for (u32 a : in_.schema(r))
      if (amark_.has(a) && std::binary_search(first, last, a)) addz(a);
    return true;
  }

  // Computes the full closure of the start set and keeps it, sorted, while
  // the budget lasts.
  void keep(cacheentry& e) {
    fc_->close(start_, [](u32) { return false; });
    const auto& all = fc_->reached();
    if (all.size() > cachebudget_) return;
    cachebudget_ -= all.size();
    e.at = std::pair{cached_.size(), all.size()};
    cached_.insert(cached_.end(), all.begin(), all.end());
    std::sort(cached_.end() - static_cast<std::ptrdiff_t>(all.size()), cached_.end());
  }

  const flatinput& in_;
  const keyedlists& byschema_;
  const std::vector<uint8_t>& verified_;
  stamps amark_;  // scratch marks on attributes

  std::unique_ptr<fclosure> fc_;
  std::vector<uint8_t> eu_;
  std::vector<u32> hneed_, hcount_;  // left members outside E ∩ U, still missing
  std::unique_ptr<stamps> hmark_, zmark_, ymark_, smark_;
  std::vector<u32> hqueue_, squeue_, start_;
  std::size_t yleft_ = 0;
  componentmap comps_;
  std::unordered_map<u32, cacheentry> cache_;
  std::vector<u32> cached_;
  std::size_t cachebudget_ = 0;
};

// The preservation test. A dependency X -> Y is preserved when Y lies in Z,
// the least superset of X closed under every sub-schema's step
// Z := Z ∪ (closure(Z ∩ R) ∩ R). Each step only adds attributes that the
// projected dependencies derive from X, and a set closed under every step
// stays closed whatever the order of the steps, so any order of visits that
// revisits each sub-schema after its part of Z grew reaches the same Z as
// repeated passes over the whole decomposition in list order.
class preservation {
 public:
  explicit preservation(const flatinput& in)
      : in_(in),
        byschema_(makelists(in.nattrs,
                            [&](auto emit) {
                              for (u32 r = 0; r < in.nschemas; ++r)
                                for (u32 a : in.schema(r)) emit(a, r);
                            })),
        verified_(in.ndeps(), 0),
        amark_(in.nattrs) {}

  bool run() {
    // A dependency inside one sub-schema holds in its projection; deciding
    // these first lets every later search use them (see zsearch::derive).
    for (u32 d = 0; d < in_.ndeps(); ++d) verified_[d] = trivial(d) || embedded(d);
    return searchopen();
  }

 private:
  // Searches every dependency not yet verified. The verdict is the
  // conjunction over all dependencies, so their order does not change it. A
  // dependency that repeats one searched before shares its verdict; skipping
  // it keeps many repeats from rescanning the same long lists.
  bool searchopen() {
    std::size_t open = 0;
    for (u32 d = 0; d < in_.ndeps(); ++d) open += !verified_[d];
    std::size_t size = 16;
    while (size < 2 * open) size *= 2;
    std::vector<u32> searched(size, 0);  // dependency + 1, by hash of its sets
    for (u32 d = 0; d < in_.ndeps(); ++d) {
      if (verified_[d]) continue;
      std::size_t i = sethash(d) & (size - 1);
      bool repeat = false;
      for (; searched[i] != 0 && !repeat; i = (i + 1) & (size - 1))
        repeat = same(searched[i] - 1, d);
      if (repeat) continue;
      searched[i] = d + 1;
      if (!search_) search_ = std::make_unique<zsearch>(in_, byschema_, verified_);
      if (!search_->derive(d)) return false;
      verified_[d] = 1;
    }
    return true;
  }

  std::uint64_t sethash(u32 d) const {
    std::uint64_t h = kGolden;
    for (auto side : {in_.left(d), in_.right(d)}) {
      for (u32 a : side) h = (h ^ a) * kMixA;
      h = (h ^ (h >> 29)) * kMixB;
    }
    return h ^ (h >> 32);
  }

  // The two dependencies list the same ids in the same order.
  bool same(u32 d, u32 e) const {
    auto equal = [](std::span<const u32> a, std::span<const u32> b) {
      return std::equal(a.begin(), a.end(), b.begin(), b.end());
    };
    return equal(in_.left(d), in_.left(e)) && equal(in_.right(d), in_.right(e));
  }

  // The right set lies inside the left set.
  bool trivial(u32 d) {
    if (in_.right(d).empty()) return true;
    amark_.next();
    for (u32 a : in_.left(d)) amark_.set(a);
    for (u32 b : in_.right(d))
      if (!amark_.has(b)) return false;
    return true;
  }

  bool inschema(u32 a, u32 r) const {
    auto rs = byschema_[a];
    return std::binary_search(rs.begin(), rs.end(), r);
  }

  // Left and right sets lie inside one sub-schema.
  bool embedded(u32 d) {
    u32 pick = 0;
    std::size_t best = std::numeric_limits<std::size_t>::max();
    for (auto side : {in_.left(d), in_.right(d)})
      for (u32 a : side)
        if (byschema_[a].size() < best) best = byschema_[a].size(), pick = a;
    for (u32 r : byschema_[pick]) {
      bool inside = true;
      for (auto side : {in_.left(d), in_.right(d)})
        for (u32 a : side) inside = inside && inschema(a, r);
      if (inside) return true;
    }
    return false;
  }

  const flatinput& in_;
  keyedlists byschema_;  // sub-schemas holding each attribute, ascending
  std::vector<uint8_t> verified_;
  stamps amark_;  // scratch marks on attributes
  std::unique_ptr<zsearch> search_;
};

}  // namespace

bool flatpreserving(const flatinput& in) { return preservation(in).run(); }
