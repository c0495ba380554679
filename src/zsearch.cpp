#include "zsearch.h"

#include <algorithm>
#include <limits>

keyedlists schemasbyattribute(const flatinput& in) {
  return makelists(in.nattrs, [&](auto emit) {
    for (std::uint32_t r = 0; r < in.nschemas; ++r)
      for (std::uint32_t a : in.schema(r)) emit(a, r);
  });
}

namespace {

// As schemasbyattribute, packed.
packedlists packedschemas(const flatinput& in) {
  return makepackedlists(in.nattrs, in.nschemas, [&](auto emit) {
    for (std::uint32_t r = 0; r < in.nschemas; ++r)
      for (std::uint32_t a : in.schema(r)) emit(a, r);
  });
}

}  // namespace

zsearch::zsearch(const flatinput& in, std::span<const std::uint8_t> verified, std::size_t soon)
    : in_(in),
      soon_(soon),
      fc_(std::make_unique<fclosure>(in)),
      // First, while the closure's arrays are the only others: the
      // temporaries of the components are gone before the rest is made.
      comps_(components(in, *fc_)),
      open_(ranked(verified)),
      byschema_(packedschemas(in)),
      eu_(in.nattrs / 64 + 1, 0),
      expected_(in.nattrs / 32 + 1, 0),
      fan_(fanattributes(in)),
      kept_(in.nattrs / 64 + 1, 0),
      waiting_(in, fc_->leftmembers()),
      steptime_(in.nschemas),  // zeros
      jointime_(in.nattrs),
      cached_(in.nattrs, in.ids.size() + in.nattrs),
      memo_(in.nattrs, in.ids.size() + in.nattrs),
      fmark_(in.nattrs) {
  // E ∩ U: every step adds closure(∅) ∩ R, so Z always holds the members of
  // E that some sub-schema holds; they are left implicit.
  for (u32 a : fc_->elist())
    if (!byschema_[a].empty()) setbit(eu_, a);
  // Z can grow to every attribute; reserved whole, only what is used is touched.
  hqueue_.reserve(in.nattrs);
  for (u32 d = 0; d < in_.ndeps(); ++d)
    if (verified[d]) verify(d);
  // Whole Z's are kept for searches from one attribute only when two or
  // more will be searched.
  if (open_.size() > 1) samez_ = samez(in, verified, eu_, comps_);
}

// A dependency whose left set lies in E ∩ U has its right set there too, as
// it holds: it never needs to fire.
void zsearch::verify(u32 d) {
  for (u32 a : in_.left(d)) {
    if (ineu(a)) continue;
    waiting_.wait(d, a);
    return;
  }
}

searchresult zsearch::derive(u32 d, std::size_t budget) {
  rememberfans();
  memoentry* m = nullptr;
  u32 key = 0;
  if (!in_.left(d).empty()) {
    const u32 a = representative(in_.left(d));
    key = zkey(a);
    if (!ineu(a) && expected(key) == 2) m = &memos_[key];
  }
  if (m)
    if (auto known = frommemo(d, key, *m, budget)) return *known;
  const std::size_t before = work_ + fc_->work();
  startsearch(in_.left(d), in_.right(d));
  searchresult r = grow(budget);
  const std::size_t spent = work_ + fc_->work() - before;
  if (m) m->spent += spent;
  for (u32 a : fansmet_) {
    memoentry& f = memos_[a];
    f.spent += spent;
    if (f.spent > 2 * f.tried) fansdue_.push_back(a);
  }
  return r;
}

// Fan attribute a has joined Z, which grows to all of the whole Z kept for
// a: the search is settled when that Z holds every wanted attribute that Z
// lacks, and may take that Z in at once otherwise.
zsearch::meeting zsearch::meetfan(u32 a) {
  if (skipped(a)) return meeting::nothing;  // its whole Z lies in the one taken
  const u32 key = zkey(a);
  auto it = memos_.find(key);
  if (it == memos_.end() || !it->second.at) {
    if (!right_.empty()) fansmet_.push_back(key);  // not while growing a whole Z
    return meeting::nothing;
  }
  const u32 at = *it->second.at;
  if (!right_.empty()) {
    // Z only grows during a search: the members of the right set found in
    // it are passed for good, and each fan met looks from the first one
    // not found, so that a search meeting a fan for each member of a long
    // right set does not read the set again each time.
    std::size_t k = rightinz_;
    while (k < right_.size() && inzoreu(right_[k])) ++k;
    work_ += k - rightinz_ + 1;
    rightinz_ = k;
    for (; k < right_.size(); ++k) {
      const u32 b = right_[k];
      ++work_;
      if (!inzoreu(b) && !memo_.has(at, b)) break;
    }
    if (k == right_.size()) return meeting::preserved;
  }
  return take(a, it->second) ? meeting::rewalk : meeting::nothing;
}

// Takes the whole Z kept for fan a into Z at once, when the lists of
// sub-schemas of its members are longer than twice the walk so far; true
// when the walk must start again. Its members join Z all at one time, and
// only as a lookup in the kept Z (`inz`): not one by one, so that many
// searches through one long chain cost little each, and not for the
// verified dependencies waiting on them, which only shorten a search.
//
// That Z is closed: a step on a sub-schema whose members in Z all lie in it
// adds nothing, so the walk skips its members' lists (a chain of hubs, each
// in many sub-schemas, is then met at the cost of its length). A sub-schema
// that also holds a member outside it is stepped from that member's list
// after both joined: the walk starts again when it had begun, and steps
// anything stepped before the take. Only one such Z is taken at a time, as
// a union of closed sets need not be closed: a later one is taken only when it
// holds the earlier one.
bool zsearch::take(u32 a, const memoentry& m) {
  const u32 at = *m.at;
  if (m.lists <= 2 * walked_) return false;
  if (takenfan_ && !memo_.has(at, *takenfan_)) return false;
  work_ += right_.size() - rightinz_ + 1;
  for (u32 b : right_.subspan(rightinz_)) {
    if (!wanted(b) || inz(b) || !memo_.has(at, b)) continue;
    unwant(b);
    --yleft_;
  }
  takenfan_ = a;
  takenat_ = at;
  // The clock ticks for the take as for a join: it cannot pass its end
  // during a search, as each take holds a fan that the one before lacked.
  ++clock_;
  if (walked_ == 0) return false;
  rewalk_ = clock_;
  return true;
}

// Grows the whole Z of the fan attributes that searches met, with as much
// work as those searches spent; between searches, as it starts one of its
// own. Those whose components are numbered lower go first: further down the
// chains, their whole Z can be taken by the others'.
void zsearch::rememberfans() {
  std::sort(fansdue_.begin(), fansdue_.end(),
            [&](u32 p, u32 q) { return comps_.of[p] < comps_.of[q]; });
  for (u32 a : fansdue_) {
    memoentry& f = memos_[a];
    if (!f.at && f.spent > 2 * f.tried) remember(a, f, f.spent);
  }
  fansdue_.clear();
}

// Every dependency already verified follows from the projections, so Z may
// grow by them for free before and between the sub-schema steps.
searchresult zsearch::grow(std::size_t budget) {
  const std::size_t begin = work_ + fc_->work();
  workend_ = begin + std::min(budget, std::numeric_limits<std::size_t>::max() - begin);
  std::size_t hhead = 0, ahead = 0, apos = 0;
  while (yleft_ > 0) {
    if (overbudget()) return searchresult::unsettled;
    if (hhead < hqueue_.size()) {
      const u32 a = hqueue_[hhead++];
      if (isfan(a) || haskept(zkey(a))) {
        const meeting met = meetfan(a);
        if (met == meeting::preserved) return searchresult::preserved;
        if (met == meeting::rewalk) ahead = apos = 0;
      }
      useverified(a);
      continue;
    }
    // The sub-schemas of the members of Z, in the order they joined, each
    // stepped unless it was stepped since that member joined; read only
    // when the verified dependencies are used up, so that a hub with many
    // sub-schemas costs nothing to a search that ends before. A member of
    // no left set is passed over: closure(X ∪ {a}) is closure(X) ∪ {a}, so
    // a step on its sub-schemas gains nothing that the steps taken for
    // their other members do not.
    if (ahead == hqueue_.size()) return searchresult::lost;
    const u32 a = hqueue_[ahead];
    if (apos == byschema_[a].size() || (apos == 0 && (skipped(a) || !fc_->inleft(a)))) {
      ++ahead;
      apos = 0;
      continue;
    }
    const u32 r = byschema_[a][apos++];
    ++work_;
    ++walked_;
    if (steptime_[r] >= std::max(jointime_[a], rewalk_)) continue;
    steptime_[r] = clock_;
    step(r);
  }
  return searchresult::preserved;
}

void zsearch::expect(u32 d) {
  if (in_.left(d).empty()) return;
  const u32 a = zkey(representative(in_.left(d)));
  if (expected(a) < 2) expected_[a / 32] += std::uint64_t{1} << (a % 32 * 2);
}

std::optional<searchresult> zsearch::frommemo(u32 d, u32 key, memoentry& m, std::size_t budget) {
  // Grown when a second search meets key, with as much work as the searches
  // through it have spent so far; a failed try is repeated once that doubled.
  std::size_t allow = std::max(budget, m.spent);
  if (!m.at && m.spent > 0 && allow > 2 * m.tried) remember(key, m, allow);
  if (!m.at) return std::nullopt;
  auto inz = [&](u32 b) { return ineu(b) || memo_.has(*m.at, b); };
  work_ += in_.left(d).size() + in_.right(d).size();
  auto left = in_.left(d), right = in_.right(d);
  if (!std::all_of(left.begin(), left.end(), inz)) return std::nullopt;
  return std::all_of(right.begin(), right.end(), inz) ? searchresult::preserved
                                                      : searchresult::lost;
}

// Grows Z from {a} until it is closed, and keeps it while the budget
// lasts. The whole Z grown from {a} is the Z of every left set that
// holds a and lies inside it: many searches through one hub cost one search
// in all.
void zsearch::remember(u32 a, memoentry& m, std::size_t budget) {
  m.tried = budget;
  const std::size_t before = work_ + fc_->work();
  startsearch(std::span<const u32>(&a, 1), {});
  yleft_ = 1;  // wants nothing it could find: grows until closed
  searchresult r = grow(budget);
  m.spent += work_ + fc_->work() - before;
  if (r != searchresult::lost) return;
  // Z is what joined one by one, and the whole Z of the last fan taken, if
  // any: kept as the first on top of the second, not copied.
  std::optional<u32> base;
  if (takenfan_) base = takenat_;
  m.at = memo_.keep(
      hqueue_, [](u32) { return true; }, base);
  if (!m.at) return;
  for (u32 b : hqueue_) m.lists += byschema_[b].size();
  if (takenfan_) m.lists += memos_.find(zkey(*takenfan_))->second.lists;
  setbit(kept_, a);
}

// The member of x whose component is numbered highest, the one most likely
// to determine the others (components are numbered sinks first).
std::uint32_t zsearch::representative(std::span<const u32> x) const {
  return *std::max_element(x.begin(), x.end(),
                           [&](u32 p, u32 q) { return comps_.of[p] < comps_.of[q]; });
}

std::uint32_t zsearch::rank(u32 d) const {
  return in_.left(d).empty() ? 0 : comps_.of[representative(in_.left(d))];
}

pagesvector<std::uint32_t> zsearch::ranked(std::span<const std::uint8_t> verified) const {
  const u32 ranks = static_cast<u32>(comps_.size.size()) + 1;
  return makelists(ranks,
                   [&](auto emit) {
                     for (u32 d = 0; d < in_.ndeps(); ++d)
                       if (!verified[d]) emit(rank(d), d);
                   })
      .items;
}

// Adds a to Z unless it is there already.
void zsearch::addz(u32 a) {
  if (inzoreu(a)) return;
  if (wanted(a)) --yleft_;
  hqueue_.push_back(a);
  jointime_[a] = ++clock_;
  ++work_;
}

// Starts a search: Z is `left`, and `right` is wanted.
void zsearch::startsearch(std::span<const u32> left, std::span<const u32> right) {
  // A search adds each attribute at most once, and takes at most as many
  // whole Z's: the clock cannot pass its end during it.
  if (clock_ > std::numeric_limits<u32>::max() - 2 * in_.nattrs) {
    std::fill(steptime_.begin(), steptime_.end(), 0);
    std::fill(jointime_.begin(), jointime_.end(), 0);
    clock_ = 0;
  }
  zstart_ = clock_;
  waiting_.begin();
  hqueue_.clear();
  fansmet_.clear();
  takenfan_.reset();
  rewalk_ = 0;
  walked_ = 0;
  right_ = right;
  rightinz_ = 0;
  fknown_ = false;
  yleft_ = 0;
  nfew_ = 0;
  many_ = right.size() > few_.size();
  if (many_) {
    if (!ymark_) ymark_ = std::make_unique<stamps>(in_.nattrs);
    ymark_->next();
  }
  for (u32 b : right) {
    if (ineu(b) || wanted(b)) continue;
    if (many_) {
      ymark_->set(b);
    } else {
      few_[nfew_++] = b;
    }
    ++yleft_;
  }
  for (u32 a : left) addz(a);
}

// Marks the closure of Z under all dependencies. Z never leaves it, so a
// step need not look for attributes outside it. That closure can be far
// larger than the Z a search needs, and is computed whole: it stops, unmarked,
// once the search's work passes its budget (false then), so that a search
// over budget gives up at about its budget's cost.
bool zsearch::markreach() {
  fc_->close(hqueue_, [&](u32) { return overbudget(); });
  if (overbudget()) return false;
  fmark_.next();
  for (u32 b : fc_->reached()) fmark_.set(b);
  fknown_ = true;
  return true;
}

// Moves on the verified dependencies that wait on `a`, which has joined Z,
// and fires those whose left set now lies in Z.
void zsearch::useverified(u32 a) {
  work_ += waiting_.joined(
      in_, a, [&](u32 b) { return inzoreu(b); },
      [&](u32 e) {
        for (u32 b : in_.right(e)) addz(b);
        return false;
      });
}

// One sub-schema step: adds closure(Z ∩ R) ∩ R to Z.
void zsearch::step(u32 r) {
  start_.clear();
  missing_.clear();
  work_ += in_.schema(r).size() + 1;
  for (u32 a : in_.schema(r)) {
    if (fc_->ine(a)) continue;
    if (inz(a)) {
      start_.push_back(a);
    } else {
      missing_.push_back(a);
    }
  }
  // closure(∅) ∩ R lies in Z already; and a full R has nothing to gain.
  if (start_.empty() || missing_.empty()) return;
  if (cachedstep(r) || overbudget()) return;
  // Most steps find their missing attributes within a little work, with no
  // need of the closure of Z, which may be far larger: that is computed only
  // when such a try falls short.
  if (!fknown_) {
    if (closestep(soon_)) return;
    if (!markreach()) return;
  }
  std::erase_if(missing_, [&](u32 a) { return inz(a) || !fmark_.has(a); });
  if (!missing_.empty()) closestep(std::numeric_limits<std::size_t>::max());
}

// Adds the missing attributes of a step that the closure of its start set
// reaches: stops as soon as every one is reached, or the right set is
// complete, or the search is over budget, or the closure's work passes
// `limit`. True in the first two cases.
bool zsearch::closestep(std::size_t limit) {
  // A few missing attributes are looked up in their list, more are marked.
  const bool many = missing_.size() > kFewMissing;
  if (many) {
    if (!mmark_) mmark_ = std::make_unique<stamps>(in_.nattrs);
    mmark_->next();
    for (u32 a : missing_) mmark_->set(a);
  }
  auto ismissing = [&](u32 b) {
    return many ? mmark_->has(b) : std::find(missing_.begin(), missing_.end(), b) != missing_.end();
  };
  std::size_t missing = missing_.size();
  const std::size_t end =
      fc_->work() + std::min(limit, std::numeric_limits<std::size_t>::max() - fc_->work());
  bool found = false;
  fc_->close(start_, [&](u32 b) {
    if (ismissing(b)) {
      addz(b);
      found = --missing == 0 || yleft_ == 0;
      if (found) return true;
    }
    return overbudget() || fc_->work() > end;
  });
  return found;
}

// Attributes of one component share their closure, which is computed in full
// and kept: for a component of several attributes at once, for a single
// attribute once it is met a second time. When the kept closure of one start
// member holds the whole start set, it is the start set's closure, and the
// step is taken from it: a hub met by many sub-schemas, with other members
// of the start set that the hub determines, costs one closure in all. True
// when the step on r was taken so; the start set and the list of R's
// missing attributes are those that step() made.
bool zsearch::cachedstep(u32 r) {
  u32 a = representative(start_);
  u32 c = comps_.of[a];
  if (onecomponent(r, c)) return true;
  cacheentry& e = cache_[c];
  if (!e.at && !cachefull_ && (e.seen++ > 0 || comps_.size[c] > 1)) keep(e, a);
  if (!e.at) return false;
  // The component lies in its own closure; only the rest is kept.
  auto inclosure = [&](u32 b) { return comps_.of[b] == c || cached_.has(*e.at, b); };
  work_ += start_.size() + in_.schema(r).size();
  for (u32 b : start_)
    if (!inclosure(b)) return false;
  for (u32 b : missing_)
    if (inclosure(b)) addz(b);
  return true;
}

// Missing attributes of R all in component c, which a start member is in:
// each of them follows from that member, with no closure to compute. A ring
// of sub-schemas walked backwards takes every step so. True when the step on
// r was taken so.
bool zsearch::onecomponent(u32 r, u32 c) {
  work_ += in_.schema(r).size();
  for (u32 b : missing_)
    if (comps_.of[b] != c) return false;
  for (u32 b : missing_) addz(b);
  return true;
}

// Computes the full closure of `a` and keeps its members outside a's
// component while the budget lasts. Once the closures that did not fit in
// it have cost as much as it holds, no more are computed: the closures of a
// long chain's attributes, each met twice, would otherwise cost the square
// of its length. Keeps nothing when the search's work passes its budget
// before the closure is whole.
void zsearch::keep(cacheentry& e, u32 a) {
  fc_->close(std::span<const u32>(&a, 1), [&](u32) { return overbudget(); });
  if (overbudget()) return;
  const u32 c = comps_.of[a];
  e.at = cached_.keep(fc_->reached(), [&](u32 b) { return comps_.of[b] != c; });
  if (e.at) return;
  unkept_ += fc_->reached().size() + 1;
  cachefull_ = unkept_ > in_.ids.size() + in_.nattrs;
}
