#include "explainsearch.h"

#include <algorithm>

namespace {

using u32 = std::uint32_t;

}  // namespace

explainsearch::explainsearch(const flatinput& in, const keyedlists& byschema,
                             const std::vector<std::uint8_t>& citable)
    : in_(in),
      byschema_(byschema),
      citable_(citable),
      fc_(in),
      comps_(components(in, fc_)),
      eu_(in.nattrs, 0),
      hneed_(in.ndeps(), 0),
      hcount_(in.ndeps(), 0),
      cause_(in.nattrs, 0),
      parent_(in.nattrs, 0),
      room_(in.nschemas, 0),
      hmark_(in.ndeps()),
      zmark_(in.nattrs),
      ymark_(in.nattrs),
      lmark_(in.nattrs),
      smark_(in.nschemas),
      dmark_(in.nschemas),
      bmark_(in.nschemas),
      amark_(in.nattrs),
      needmark_(in.nattrs),
      smember_(in.nattrs),
      vmark_(in.nattrs),
      cachebudget_(in.ids.size() + in.nattrs) {
  // closure(∅) ∩ R joins Z at every step on R, so Z always holds the members
  // of closure(∅) that some sub-schema holds. The search leaves them implicit;
  // a derivation that needs one adds it by the first sub-schema holding it.
  for (u32 a : fc_.elist()) {
    if (byschema_[a].empty()) continue;
    eu_[a] = 1;
    eulist_.push_back(a);
  }
  for (u32 d = 0; d < in_.ndeps(); ++d)
    for (u32 a : in_.left(d)) hneed_[d] += !eu_[a];
}

bool explainsearch::search(u32 d) {
  begin(d);
  std::size_t hhead = 0, shead = 0, dhead = 0;
  while (yleft_ > 0) {
    // Citations first: they cost no closure. Then the sub-schemas whose part
    // of Z grew, then the steps that were cut short, with more room each time.
    if (hhead < hqueue_.size()) {
      cite(hqueue_[hhead++]);
    } else if (shead < squeue_.size()) {
      u32 r = squeue_[shead++];
      smark_.unset(r);
      step(r);
    } else if (dhead < deferred_.size()) {
      u32 r = deferred_[dhead++];
      dmark_.unset(r);
      if (!smark_.has(r)) step(r);
    } else {
      return false;
    }
  }
  return true;
}

// Z is the left set of d, and the members of its right set outside Z are wanted.
void explainsearch::begin(u32 d) {
  for (stamps* s : {&hmark_, &zmark_, &ymark_, &lmark_, &smark_, &dmark_, &bmark_}) s->next();
  hqueue_.clear();
  squeue_.clear();
  deferred_.clear();
  taken_.clear();
  starts_.clear();
  yleft_ = 0;
  for (u32 b : in_.right(d)) {
    if (eu_[b]) continue;
    ymark_.set(b);
    ++yleft_;
  }
  for (u32 a : in_.left(d)) {
    lmark_.set(a);
    addz(a, 0);
  }
}

// Adds a to Z, brought by the taken step `cause` (anything for the left set),
// unless it is there already; the sub-schemas holding it are to be visited.
void explainsearch::addz(u32 a, u32 cause) {
  if (eu_[a] || zmark_.has(a)) return;
  zmark_.set(a);
  cause_[a] = cause;
  if (ymark_.has(a)) --yleft_;
  hqueue_.push_back(a);
  for (u32 r : byschema_[a]) {
    if (smark_.has(r)) continue;
    smark_.set(r);
    squeue_.push_back(r);
  }
}

// Fires the citable dependencies whose left set `a` completes in Z.
void explainsearch::cite(u32 a) {
  for (u32 e : fc_.byleft()[a]) {
    if (!citable_[e]) continue;
    if (!hmark_.has(e)) {
      hmark_.set(e);
      hcount_[e] = hneed_[e];
    }
    if (--hcount_[e] != 0) continue;
    const u32 taken = static_cast<u32>(taken_.size());
    const std::size_t before = hqueue_.size();
    taken_.push_back({derivstep::kind::dependency, e, 0, 0});
    for (u32 b : in_.right(e)) addz(b, taken);
    if (hqueue_.size() == before) taken_.pop_back();
    if (yleft_ == 0) return;
  }
}

// One sub-schema step: adds closure(Z ∩ R) ∩ R to Z, stopping once R or the
// right set is complete.
void explainsearch::step(u32 r) {
  start_.clear();
  amark_.next();
  u32 missing = 0;
  for (u32 a : in_.schema(r)) {
    if (fc_.ine(a)) continue;
    if (zmark_.has(a)) {
      start_.push_back(a);
    } else {
      amark_.set(a);
      ++missing;
    }
  }
  // closure(∅) ∩ R lies in Z already; and a full R has nothing to give.
  if (start_.empty() || missing == 0) return;
  const u32 taken = static_cast<u32>(taken_.size());
  const std::size_t before = hqueue_.size();
  taken_.push_back({derivstep::kind::schema, r, starts_.size(), 0});
  if (cachedstep(r, taken)) {
    // One attribute of a component reaches what the whole start reaches.
    starts_.push_back(start_[0]);
  } else {
    // Members of R that the start cannot reach would make the closure run to
    // its end, which on a long chain is most of the input. So a step reaches
    // only so many attributes before it is cut short and deferred; a search
    // that ends first never pays for it, and one that needs it gives it twice
    // the room each time.
    if (!bmark_.has(r)) {
      bmark_.set(r);
      room_[r] = 16 + 2 * static_cast<u32>(in_.schema(r).size());
    }
    u32 room = room_[r];
    bool cut = false;
    fc_.close(start_, [&](u32 b) {
      if (room-- == 0) return cut = true;
      parent_[b] = fc_.firing();
      if (!amark_.has(b)) return false;
      addz(b, taken);
      return --missing == 0 || yleft_ == 0;
    });
    if (cut && yleft_ > 0) {
      room_[r] *= 2;
      if (!dmark_.has(r)) {
        dmark_.set(r);
        deferred_.push_back(r);
      }
    }
    support(before);
  }
  taken_.back().nstart = starts_.size() - taken_.back().start;
  if (hqueue_.size() == before) {
    starts_.resize(taken_.back().start);
    taken_.pop_back();
  }
}

// Appends to starts_ the members of the start that the attributes added since
// hqueue_[from] rest on, found by following the dependencies that brought
// each back through the closure just taken. A derivation that keeps the step
// needs only these, which keeps derivations along chains short.
void explainsearch::support(std::size_t from) {
  vmark_.next();
  smember_.next();
  for (u32 a : start_) smember_.set(a);
  dfs_.assign(hqueue_.begin() + static_cast<std::ptrdiff_t>(from), hqueue_.end());
  for (u32 a : dfs_) vmark_.set(a);
  while (!dfs_.empty()) {
    const u32 x = dfs_.back();
    dfs_.pop_back();
    if (smember_.has(x)) {
      starts_.push_back(x);
      continue;
    }
    for (u32 y : in_.left(parent_[x])) {
      if (fc_.ine(y) || vmark_.has(y)) continue;
      vmark_.set(y);
      dfs_.push_back(y);
    }
  }
}

// Attributes of one component share their closure, which is computed in full
// and kept: at once for a component of several attributes, for a single one
// when it starts a step a second time. True when the step on r was taken from
// a kept closure. Keeping stops for good once the kept closures would outgrow
// the input, so that no closure is computed in full only to be thrown away.
bool explainsearch::cachedstep(u32 r, u32 taken) {
  const u32 c = comps_.of[start_[0]];
  if (!std::all_of(start_.begin(), start_.end(), [&](u32 a) { return comps_.of[a] == c; }))
    return false;
  cacheentry& e = cache_[c];
  if (!e.kept && !cachefull_ && (e.seen++ > 0 || comps_.size[c] > 1)) keep(e);
  if (!e.kept) return false;
  auto first = cached_.begin() + static_cast<std::ptrdiff_t>(e.at);
  auto last = first + static_cast<std::ptrdiff_t>(e.size);
  for (u32 a : in_.schema(r))
    if (amark_.has(a) && std::binary_search(first, last, a)) addz(a, taken);
  return true;
}

void explainsearch::keep(cacheentry& e) {
  fc_.close(start_, [](u32) { return false; });
  const auto& all = fc_.reached();
  if (all.size() > cachebudget_) {
    cachefull_ = true;
    return;
  }
  cachebudget_ -= all.size();
  e.kept = true;
  e.at = cached_.size();
  e.size = all.size();
  cached_.insert(cached_.end(), all.begin(), all.end());
  std::sort(cached_.end() - static_cast<std::ptrdiff_t>(all.size()), cached_.end());
}

// Marks a as needed by the derivation, unless the left set holds it.
void explainsearch::need(u32 a) {
  if (lmark_.has(a) || needmark_.has(a)) return;
  needmark_.set(a);
  (eu_[a] ? eneeds_ : stack_).push_back(a);
}

void explainsearch::derivation(u32 d, std::vector<foundstep>& steps, std::vector<u32>& pool) {
  needmark_.next();
  stack_.clear();
  eneeds_.clear();
  picked_.clear();
  wanted_.assign(taken_.size(), 0);
  // Walk back from the right set: each needed attribute needs the step that
  // brought it, and that step needs its start or its cited left set.
  for (u32 b : in_.right(d)) need(b);
  while (!stack_.empty()) {
    const u32 a = stack_.back();
    stack_.pop_back();
    const u32 s = cause_[a];
    picked_.emplace_back(s, a);
    if (wanted_[s]) continue;
    wanted_[s] = 1;
    const takenstep& t = taken_[s];
    if (t.by == derivstep::kind::dependency) {
      for (u32 x : in_.left(t.source)) need(x);
    } else {
      for (std::size_t i = t.start; i < t.start + t.nstart; ++i) need(starts_[i]);
    }
  }
  // Members of closure(∅) first, each by the first sub-schema that holds it;
  // these steps need nothing. Then the steps taken, in the order taken.
  std::vector<std::pair<u32, u32>> early;
  for (u32 a : eneeds_) early.emplace_back(byschema_[a][0], a);
  std::sort(early.begin(), early.end());
  std::sort(picked_.begin(), picked_.end());
  auto emit = [&](const std::vector<std::pair<u32, u32>>& pairs, bool bysource) {
    for (std::size_t i = 0; i < pairs.size();) {
      std::size_t j = i;
      while (j < pairs.size() && pairs[j].first == pairs[i].first)
        pool.push_back(pairs[j++].second);
      const u32 nadds = static_cast<u32>(j - i);
      if (bysource) {
        steps.push_back({derivstep::kind::schema, pairs[i].first, nadds});
      } else {
        const takenstep& t = taken_[pairs[i].first];
        steps.push_back({t.by, t.source, nadds});
      }
      i = j;
    }
  };
  emit(early, true);
  emit(picked_, false);
}

void explainsearch::witness(u32 d, std::vector<u32>& reached, std::vector<u32>& missing) const {
  reached.assign(hqueue_.begin(), hqueue_.end());
  reached.insert(reached.end(), eulist_.begin(), eulist_.end());
  for (u32 b : in_.right(d))
    if (!eu_[b] && !zmark_.has(b)) missing.push_back(b);
}
