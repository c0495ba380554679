#include "zsearch.h"

#include <algorithm>

zsearch::zsearch(const flatinput& in, const keyedlists& byschema,
                 const std::vector<std::uint8_t>& verified, std::span<const std::uint8_t> drop)
    : in_(in),
      byschema_(byschema),
      verified_(verified),
      amark_(in.nattrs),
      fc_(std::make_unique<fclosure>(in, drop)),
      // First, while the closure's scratch arrays are the only ones in use.
      comps_(components(in, *fc_)),
      eu_(in.nattrs, 0),
      hneed_(in.ndeps(), 0),
      hcount_(in.ndeps()),
      hmark_(in.ndeps()),
      zmark_(in.nattrs),
      ymark_(in.nattrs),
      smark_(in.nschemas),
      cachebudget_(in.ids.size() + in.nattrs) {
  // E ∩ U: every step adds closure(∅) ∩ R, so Z always holds the members of
  // E that some sub-schema holds; they are left implicit.
  for (u32 a : fc_->elist()) eu_[a] = !byschema_[a].empty();
  for (u32 d = 0; d < in_.ndeps(); ++d)
    for (u32 a : in_.left(d)) hneed_[d] += !eu_[a];
}

// Every dependency already verified follows from the projections, so Z may
// grow by them for free before and between the sub-schema steps.
searchresult zsearch::derive(u32 d, std::size_t budget) {
  startsearch(d);
  const std::size_t begin = work_ + fc_->work();
  std::size_t hhead = 0, shead = 0;
  while (yleft_ > 0) {
    if (work_ + fc_->work() - begin > budget) return searchresult::unsettled;
    if (hhead < hqueue_.size()) {
      useverified(hqueue_[hhead++]);
      continue;
    }
    if (shead == squeue_.size()) return searchresult::lost;
    u32 r = squeue_[shead++];
    smark_.unset(r);
    step(r);
  }
  return searchresult::preserved;
}

// Adds a to Z unless it is there already.
void zsearch::addz(u32 a) {
  if (eu_[a] || zmark_.has(a)) return;
  zmark_.set(a);
  if (ymark_.has(a)) --yleft_;
  hqueue_.push_back(a);
  work_ += byschema_[a].size() + 1;
  for (u32 r : byschema_[a]) {
    if (smark_.has(r)) continue;
    smark_.set(r);
    squeue_.push_back(r);
  }
}

// Starts the search of d: Z is its left set, and its right set is wanted.
void zsearch::startsearch(u32 d) {
  zmark_.next();
  ymark_.next();
  hmark_.next();
  smark_.next();
  hqueue_.clear();
  squeue_.clear();
  yleft_ = 0;
  for (u32 b : in_.right(d)) {
    if (eu_[b]) continue;
    ymark_.set(b);
    ++yleft_;
  }
  for (u32 a : in_.left(d)) addz(a);
}

// Fires the verified dependencies whose left set `a` completes in Z.
void zsearch::useverified(u32 a) {
  work_ += fc_->byleft()[a].size() + 1;
  for (u32 e : fc_->byleft()[a]) {
    if (!verified_[e]) continue;
    if (!hmark_.has(e)) {
      hmark_.set(e);
      hcount_[e] = hneed_[e];
    }
    if (--hcount_[e] == 0)
      for (u32 b : in_.right(e)) addz(b);
  }
}

// One sub-schema step: adds closure(Z ∩ R) ∩ R to Z.
void zsearch::step(u32 r) {
  start_.clear();
  amark_.next();
  u32 missing = 0;
  work_ += in_.schema(r).size() + 1;
  for (u32 a : in_.schema(r)) {
    if (fc_->ine(a)) continue;
    if (zmark_.has(a)) {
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

// Attributes of one component share their closure, which is computed in full
// and kept: for a component of several attributes at once, for a single
// attribute once it is met a second time. When the kept closure of one start
// member holds the whole start set, it is the start set's closure, and the
// step is taken from it: a hub met by many sub-schemas, with other members
// of the start set that the hub determines, costs one closure in all. True
// when the step on r was taken so; the start set and the marks of R's
// missing attributes are those that step() made.
bool zsearch::cachedstep(u32 r) {
  // Components are numbered sinks first: the highest number is the member
  // most likely to determine the others.
  u32 a = *std::max_element(start_.begin(), start_.end(),
                            [&](u32 x, u32 y) { return comps_.of[x] < comps_.of[y]; });
  u32 c = comps_.of[a];
  cacheentry& e = cache_[c];
  if (!e.at && (e.seen++ > 0 || comps_.size[c] > 1)) keep(e, a);
  if (!e.at) return false;
  auto first = cached_.begin() + static_cast<std::ptrdiff_t>(e.at->first);
  auto last = first + static_cast<std::ptrdiff_t>(e.at->second);
  work_ += start_.size() + in_.schema(r).size();
  for (u32 b : start_)
    if (!std::binary_search(first, last, b)) return false;
  for (u32 b : in_.schema(r))
    if (amark_.has(b) && std::binary_search(first, last, b)) addz(b);
  return true;
}

// Computes the full closure of `a` and keeps it, sorted, while the budget
// lasts.
void zsearch::keep(cacheentry& e, u32 a) {
  fc_->close(std::span<const u32>(&a, 1), [](u32) { return false; });
  const auto& all = fc_->reached();
  if (all.size() > cachebudget_) return;
  cachebudget_ -= all.size();
  e.at = std::pair{cached_.size(), all.size()};
  cached_.insert(cached_.end(), all.begin(), all.end());
  std::sort(cached_.end() - static_cast<std::ptrdiff_t>(all.size()), cached_.end());
}
