#include "engine.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <tuple>
#include <unordered_map>

namespace {

using u32 = std::uint32_t;

// Lists by key: the items of key k are items[off[k]] .. items[off[k + 1] - 1].
struct keyedlists {
  std::vector<u32> off;
  std::vector<u32> items;

  std::span<const u32> operator[](u32 k) const {
    return {items.data() + off[k], items.data() + off[k + 1]};
  }
};

// Builds the lists from `each(emit)`, which calls emit(key, item) for every
// pair, the same pairs in the same order on both of its two calls. Items keep
// that order within their key.
template <class Each>
keyedlists makelists(u32 nkeys, Each each) {
  keyedlists l;
  l.off.assign(std::size_t{nkeys} + 1, 0);
  each([&](u32 k, u32) { ++l.off[k + 1]; });
  for (u32 k = 0; k < nkeys; ++k) l.off[k + 1] += l.off[k];
  l.items.resize(l.off[nkeys]);
  each([&](u32 k, u32 item) { l.items[l.off[k]++] = item; });
  for (u32 k = nkeys; k > 0; --k) l.off[k] = l.off[k - 1];
  l.off[0] = 0;
  return l;
}

// Visit stamps: marking with the current epoch replaces clearing an array.
// Sixteen bits keep the arrays small; the rare wrap-around clears them.
class stamps {
 public:
  explicit stamps(std::size_t n) : at_(n, 0) {}
  void next() {
    if (++epoch_ == 0) {
      std::fill(at_.begin(), at_.end(), 0);
      epoch_ = 1;
    }
  }
  bool has(std::size_t i) const { return at_[i] == epoch_; }
  void set(std::size_t i) { at_[i] = epoch_; }
  void unset(std::size_t i) { at_[i] = 0; }

 private:
  std::vector<std::uint16_t> at_;
  std::uint16_t epoch_ = 0;
};

// Closures under the whole dependency list, linear in the size of the list:
// each dependency counts the members of its left set still missing and fires
// when the count reaches zero. E, the closure of the empty set, lies in every
// closure; its members count as present from the start and are never listed.
class fclosure {
 public:
  explicit fclosure(const flatinput& in)
      : in_(in),
        byleft_(makelists(in.nattrs,
                          [&](auto emit) {
                            for (u32 d = 0; d < in.ndeps(); ++d)
                              for (u32 a : in.left(d)) emit(a, d);
                          })),
        need_(in.ndeps()),
        count_(in.ndeps()),
        dmark_(in.ndeps()),
        mark_(in.nattrs),
        ine_(in.nattrs, 0) {
    // E: the dependencies with an empty left set fire first.
    mark_.next();
    dmark_.next();
    queue_.clear();
    auto never = [](u32) { return false; };
    for (u32 d = 0; d < in.ndeps(); ++d) {
      need_[d] = static_cast<u32>(in.left(d).size());
      if (need_[d] == 0) fire(d, never);
    }
    propagate(never);
    for (u32 a : queue_) ine_[a] = 1;
    elist_ = queue_;
    for (u32 d = 0; d < in.ndeps(); ++d)
      for (u32 a : in.left(d)) need_[d] -= ine_[a];
  }

  bool ine(u32 a) const { return ine_[a] != 0; }
  const std::vector<u32>& elist() const { return elist_; }
  const keyedlists& byleft() const { return byleft_; }
  u32 need(u32 d) const { return need_[d]; }

  // Computes the closure of `from` and E. Calls stop(b) for each attribute b
  // outside E that joins beyond `from`; the walk ends when stop returns true.
  // Afterwards reached() lists the members found outside E, `from` first.
  template <class Stop>
  void close(std::span<const u32> from, Stop stop) {
    mark_.next();
    dmark_.next();
    queue_.clear();
    for (u32 a : from) {
      if (ine_[a] || mark_.has(a)) continue;
      mark_.set(a);
      queue_.push_back(a);
    }
    propagate(stop);
  }
  const std::vector<u32>& reached() const { return queue_; }

 private:
  template <class Stop>
  bool fire(u32 d, Stop& stop) {
    for (u32 b : in_.right(d)) {
      if (ine_[b] || mark_.has(b)) continue;
      mark_.set(b);
      queue_.push_back(b);
      if (stop(b)) return true;
    }
    return false;
  }

  template <class Stop>
  void propagate(Stop stop) {
    for (std::size_t i = 0; i < queue_.size(); ++i) {
      for (u32 d : byleft_[queue_[i]]) {
        if (!dmark_.has(d)) {
          dmark_.set(d);
          count_[d] = need_[d];
        }
        if (--count_[d] == 0 && fire(d, stop)) return;
      }
    }
  }

  const flatinput& in_;
  keyedlists byleft_;
  std::vector<u32> need_;   // left members outside E
  std::vector<u32> count_;  // left members still missing in this closure
  stamps dmark_;            // count_ is valid for this closure
  stamps mark_;             // in this closure
  std::vector<uint8_t> ine_;
  std::vector<u32> elist_;
  std::vector<u32> queue_;
};

// Strongly connected components of the graph with an edge a -> b for every
// dependency whose left set outside E is {a} and whose right set holds b.
// Attributes of one component have the same closure. Returns the component
// of each attribute and the size of each component.
std::pair<std::vector<u32>, std::vector<u32>> components(const flatinput& in, const fclosure& fc) {
  const u32 n = in.nattrs;
  keyedlists next = makelists(n, [&](auto emit) {
    for (u32 d = 0; d < in.ndeps(); ++d) {
      if (fc.need(d) != 1) continue;
      u32 a = 0;
      for (u32 x : in.left(d))
        if (!fc.ine(x)) a = x;
      for (u32 b : in.right(d))
        if (!fc.ine(b)) emit(a, b);
    }
  });
  constexpr u32 kNone = std::numeric_limits<u32>::max();
  std::vector<u32> comp(n, kNone), index(n, kNone), low(n, 0);
  std::vector<u32> stack, sizes;
  std::vector<std::pair<u32, u32>> calls;  // node, position in its edge list
  u32 counter = 0, ncomp = 0;
  for (u32 root = 0; root < n; ++root) {
    if (index[root] != kNone) continue;
    calls.emplace_back(root, next.off[root]);
    index[root] = low[root] = counter++;
    stack.push_back(root);
    while (!calls.empty()) {
      auto& [v, pos] = calls.back();
      if (pos < next.off[v + 1]) {
        u32 w = next.items[pos++];
        if (index[w] == kNone) {
          index[w] = low[w] = counter++;
          stack.push_back(w);
          calls.emplace_back(w, next.off[w]);
        } else if (comp[w] == kNone) {
          low[v] = std::min(low[v], index[w]);
        }
        continue;
      }
      u32 done = v;
      calls.pop_back();
      if (!calls.empty()) low[calls.back().first] = std::min(low[calls.back().first], low[done]);
      if (low[done] == index[done]) {
        u32 w;
        sizes.push_back(0);
        do {
          w = stack.back();
          stack.pop_back();
          comp[w] = ncomp;
          ++sizes.back();
        } while (w != done);
        ++ncomp;
      }
    }
  }
  return {std::move(comp), std::move(sizes)};
}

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
    // these first lets every later search use them (see derive).
    for (u32 d = 0; d < in_.ndeps(); ++d) verified_[d] = trivial(d) || embedded(d);
    // The verdict is the conjunction over all dependencies, so their order
    // does not change it. A dependency that repeats one searched before
    // shares its verdict; skipping it keeps many repeats from rescanning the
    // same long lists.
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
      if (!derive(d)) return false;
      verified_[d] = 1;
    }
    return true;
  }

 private:
  struct cacheentry {
    u32 seen = 0;
    std::optional<std::pair<std::size_t, std::size_t>> at;  // in cached_
  };

  std::uint64_t sethash(u32 d) const {
    std::uint64_t h = 0x9e3779b97f4a7c15ULL;
    for (auto side : {in_.left(d), in_.right(d)}) {
      for (u32 a : side) h = (h ^ a) * 0xff51afd7ed558ccdULL;
      h = (h ^ (h >> 29)) * 0xc4ceb9fe1a85ec53ULL;
    }
    return h ^ (h >> 32);
  }

  // The two dependencies list the same ids in the same order.
  bool same(u32 d, u32 e) const {
    return std::ranges::equal(in_.left(d), in_.left(e)) &&
           std::ranges::equal(in_.right(d), in_.right(e));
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

  // Sets up what the searches need, once the first dependency needs one.
  void prepare() {
    if (fc_) return;
    const u32 n = in_.nattrs;
    fc_ = std::make_unique<fclosure>(in_);
    // First, while its scratch arrays are the only ones in use.
    std::tie(comp_, compsize_) = components(in_, *fc_);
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

  // Grows Z from the left set of d until it holds the right set or is closed.
  // Every dependency already verified follows from the projections, so Z may
  // grow by them for free before and between the sub-schema steps.
  bool derive(u32 d) {
    prepare();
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
    std::size_t hhead = 0, shead = 0;
    while (yleft_ > 0) {
      if (hhead < hqueue_.size()) {
        for (u32 e : fc_->byleft()[hqueue_[hhead++]]) {
          if (!verified_[e]) continue;
          if (!hmark_->has(e)) {
            hmark_->set(e);
            hcount_[e] = hneed_[e];
          }
          if (--hcount_[e] == 0)
            for (u32 b : in_.right(e)) addz(b);
        }
        continue;
      }
      if (shead == squeue_.size()) return false;
      u32 r = squeue_[shead++];
      smark_->unset(r);
      step(r);
    }
    return true;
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

    // Attributes of one component share their closure, which is computed in
    // full and kept: for a component of several attributes at once, for a
    // single attribute once it is met a second time.
    u32 c = comp_[start_[0]];
    bool single = std::all_of(start_.begin(), start_.end(), [&](u32 a) { return comp_[a] == c; });
    if (single) {
      cacheentry& e = cache_[c];
      if (!e.at && (e.seen++ > 0 || compsize_[c] > 1)) {
        fc_->close(start_, [](u32) { return false; });
        const auto& all = fc_->reached();
        if (all.size() <= cachebudget_) {
          cachebudget_ -= all.size();
          e.at = std::pair{cached_.size(), all.size()};
          cached_.insert(cached_.end(), all.begin(), all.end());
          std::sort(cached_.end() - static_cast<std::ptrdiff_t>(all.size()), cached_.end());
        }
      }
      if (e.at) {
        auto first = cached_.begin() + static_cast<std::ptrdiff_t>(e.at->first);
        auto last = first + static_cast<std::ptrdiff_t>(e.at->second);
        for (u32 a : in_.schema(r))
          if (amark_.has(a) && std::binary_search(first, last, a)) addz(a);
        return;
      }
    }
    // Stop as soon as every attribute of R outside Z is reached, or the right
    // set is complete.
    fc_->close(start_, [&](u32 b) {
      if (!amark_.has(b)) return false;
      addz(b);
      return --missing == 0 || yleft_ == 0;
    });
  }

  const flatinput& in_;
  keyedlists byschema_;  // sub-schemas holding each attribute, ascending
  std::vector<uint8_t> verified_;
  stamps amark_;  // scratch marks on attributes

  std::unique_ptr<fclosure> fc_;
  std::vector<uint8_t> eu_;
  std::vector<u32> hneed_, hcount_;  // left members outside E ∩ U, still missing
  std::unique_ptr<stamps> hmark_, zmark_, ymark_, smark_;
  std::vector<u32> hqueue_, squeue_, start_;
  std::size_t yleft_ = 0;
  std::vector<u32> comp_, compsize_;
  std::unordered_map<u32, cacheentry> cache_;
  std::vector<u32> cached_;
  std::size_t cachebudget_ = 0;
};

}  // namespace

std::vector<std::uint32_t> flatclosure(const flatinput& in, std::span<const std::uint32_t> x) {
  fclosure fc(in);
  fc.close(x, [](u32) { return false; });
  std::vector<u32> result = fc.elist();
  result.insert(result.end(), fc.reached().begin(), fc.reached().end());
  return result;
}

bool flatpreserving(const flatinput& in) { return preservation(in).run(); }
