#include "explainsearch.h"

#include <algorithm>
#include <span>
#include <utility>

namespace {

// An attribute in more sub-schemas than this is a hub: its steps wait until
// the other work of a search is done, so that a search that ends before never
// reads its sub-schemas.
constexpr std::size_t kHub = 8;
// The largest distance of the work of the first tiers; work pushed with it
// goes after every other of its tier.
constexpr std::uint64_t kFarthest = (std::uint64_t{1} << 30) - 1;
// How many of the dependencies that give an attribute towardgoals tries, and
// how often a search calls it.
constexpr std::size_t kFewGivers = 8;
constexpr std::uint32_t kProbes = 3;

// The most names of the sub-schemas holding wanted attributes that a search
// marks as its goals.
constexpr std::size_t kGoalNames = 64;

// The closure work a search spends on its steps before it first tries to
// find the closure of its left set.
constexpr std::size_t kReachFloor = 1024;
constexpr std::size_t kNever = ~std::size_t{0};

// A search tries chains of inside dependencies once Z holds this many
// attributes, then each time Z has grown this many times larger, with a
// budget of this many links read per member of Z: the tries cost at most a
// fixed share of the search.
constexpr std::size_t kPathFirst = 16;
constexpr std::size_t kPathGrowth = 8;
constexpr std::size_t kPathBudget = 256;
// A chain may have this many links per member of Z, and its steps, where a
// sub-schema lets one step take several links, one per member.
constexpr std::size_t kPathStretch = 4;

using u32 = std::uint32_t;

// The first member of each dependency's left set, 0 for an empty one, shifted
// by one; the key of the order below.
u32 firstleft(const flatinput& in, std::size_t d) {
  auto left = in.left(d);
  return left.empty() ? 0 : left[0] + 1;
}

// The positions of the sub-schemas of `in` ordered by their lowest member,
// ties in input order. The attributes are numbered along the chains a search
// walks, so the sub-schemas it steps on one after the other, and their
// members, then lie near each other.
std::vector<u32> nearbyschemas(const flatinput& in) {
  auto key = [&](u32 r) {
    auto schema = in.schema(r);
    return schema.empty() ? 0 : *std::min_element(schema.begin(), schema.end()) + 1;
  };
  std::vector<u32> at(std::size_t{in.nattrs} + 2, 0);
  for (u32 r = 0; r < in.nschemas; ++r) ++at[key(r) + 1];
  for (std::size_t k = 1; k < at.size(); ++k) at[k] += at[k - 1];
  std::vector<u32> posof(in.nschemas);
  for (u32 r = 0; r < in.nschemas; ++r) posof[at[key(r)]++] = r;
  return posof;
}

// Fills `out` with the sets of `in`, set k of `out` being set source(k) of
// `in`. The sets lie at random places: where each lies is read for the set
// kAhead ahead and its ids for the one half as far, so that the misses
// overlap instead of each waiting on the last.
template <class Source>
void copysets(const flatinput& in, flatinput& out, Source source) {
  constexpr std::size_t kAhead = 16;
  const std::size_t n = in.count();
  out.ids.resize(in.ids.size());
  out.start.resize(n + 1);
  u32* to = out.ids.data();
  for (std::size_t k = 0; k < n; ++k) {
    if (k + kAhead < n) touch(&in.start[source(k + kAhead)]);
    if (k + kAhead / 2 < n) {
      const std::size_t ahead = source(k + kAhead / 2);
      if (in.start[ahead] < in.ids.size()) touch(&in.ids[in.start[ahead]]);
    }
    for (u32 a : in.set(source(k))) *to++ = a;
    out.start[k + 1] = static_cast<u32>(to - out.ids.data());
  }
}

// The sub-schemas of `in` in the order of `schemapos` (see nearbyschemas),
// then its dependencies ordered by the first member of their left set, ties in
// input order, and the map both ways. A search walks attributes along chains,
// and then reads the dependencies of one attribute after those of its
// neighbour from nearby memory. The order in which a closure or a search
// meets the dependencies of one attribute decides which derivation is found,
// so when the new order would change it for any attribute (a left set of
// several members), they keep their input order.
flatinput nearbyinput(const flatinput& in, const std::vector<u32>& schemapos,
                      std::vector<u32>& posof, std::vector<u32>& localof) {
  const std::size_t n = in.ndeps();
  std::vector<u32> at(std::size_t{in.nattrs} + 2, 0);
  for (std::size_t d = 0; d < n; ++d) ++at[firstleft(in, d) + 1];
  for (std::size_t k = 1; k < at.size(); ++k) at[k] += at[k - 1];
  localof.resize(n);
  for (std::size_t d = 0; d < n; ++d) localof[d] = at[firstleft(in, d)]++;
  at.assign(in.nattrs, 0);  // 1 + the last local id met with each left member
  bool kept = true;
  for (std::size_t d = 0; d < n && kept; ++d)
    for (u32 a : in.left(d)) {
      kept = kept && at[a] <= localof[d];
      at[a] = localof[d] + 1;
    }
  posof.resize(n);
  for (std::size_t d = 0; d < n; ++d) {
    if (!kept) localof[d] = static_cast<u32>(d);
    posof[localof[d]] = static_cast<u32>(d);
  }
  flatinput out;
  out.nattrs = in.nattrs;
  out.nschemas = in.nschemas;
  copysets(in, out, [&](std::size_t k) -> std::size_t {
    if (k < in.nschemas) return schemapos[k];
    const std::size_t j = k - in.nschemas;
    return in.nschemas + 2 * std::size_t{posof[j / 2]} + j % 2;
  });
  return out;
}

// The place in `schemapos` of each sub-schema.
std::vector<u32> localplaces(const std::vector<u32>& schemapos) {
  std::vector<u32> local(schemapos.size());
  for (u32 l = 0; l < schemapos.size(); ++l) local[schemapos[l]] = l;
  return local;
}

// The sub-schemas of each attribute as places in `schemapos`, in input order.
keyedlists localschemas(const flatinput& in, const std::vector<u32>& schemapos) {
  const std::vector<u32> local = localplaces(schemapos);
  return makelists(in.nattrs, [&](auto emit) {
    for (u32 r = 0; r < in.nschemas; ++r)
      for (u32 a : in.schema(r)) emit(a, local[r]);
  });
}

// For each hub, the sub-schemas that hold another hub too, as places in
// `schemapos`, in input order; nothing when no sub-schema holds two hubs.
keyedlists hubpairschemas(const flatinput& in, const std::vector<u32>& schemapos,
                          const keyedlists& byschema) {
  auto hub = [&](u32 a) { return byschema[a].size() > kHub; };
  auto pairs = [&](u32 r) {
    auto members = in.schema(r);
    return std::count_if(members.begin(), members.end(), hub) >= 2;
  };
  u32 first = 0;
  while (first < in.nschemas && !pairs(first)) ++first;
  if (first == in.nschemas) return {};
  const std::vector<u32> local = localplaces(schemapos);
  return makelists(in.nattrs, [&](auto emit) {
    for (u32 r = first; r < in.nschemas; ++r) {
      if (!pairs(r)) continue;
      for (u32 a : in.schema(r))
        if (hub(a)) emit(a, local[r]);
    }
  });
}

}  // namespace

explainsearch::explainsearch(const flatinput& in, componentmap comps)
    : schemapos_(nearbyschemas(in)),
      in_(nearbyinput(in, schemapos_, posof_, localof_)),
      byschema_(localschemas(in, schemapos_)),
      hubpairs_(hubpairschemas(in, schemapos_, byschema_)),
      fc_(in_),
      comps_(std::move(comps)),
      eu_(in.nattrs, 0),
      waiting_(in_, fc_.leftmembers()),
      waitingmany_(in_, fc_.leftmembers()),
      cause_(in.nattrs, 0),
      parent_(in.nattrs, 0),
      room_(in.nschemas, 0),
      steptime_(in.nschemas, 0),
      jointime_(in.nattrs, 0),
      zmark_(in.nattrs),
      ymark_(in.nattrs),
      lmark_(in.nattrs),
      dmark_(in.nschemas),
      bmark_(in.nschemas),
      amark_(in.nattrs),
      needmark_(in.nattrs),
      smember_(in.nattrs),
      vmark_(in.nattrs),
      gmark_(in.nattrs),
      goalmark_(in.nschemas),
      gqueued_(in.nschemas),
      fmark_(in.nattrs),
      seen_(comps_.size.size(), 0),
      kept_(comps_.size.size(), 0),
      cached_(in.nattrs, in.ids.size() + in.nattrs),
      cachebudget_(in.ids.size() + in.nattrs),
      fan_(fanattributes(in_)),
      allowed_(in.ndeps(), 0),
      pmark_(in.nattrs) {
  // closure(∅) ∩ R joins Z at every step on R, so Z always holds the members
  // of closure(∅) that some sub-schema holds. The search leaves them implicit;
  // a derivation that needs one adds it by the first sub-schema holding it.
  for (u32 a : fc_.elist()) {
    if (byschema_[a].empty()) continue;
    eu_[a] = 1;
    eulist_.push_back(a);
  }
  for (std::size_t d = 0; d < in_.ndeps() && singleleft_; ++d) singleleft_ = fc_.need(d) <= 1;
  // Only the steps of a hub read what joined Z before it.
  for (u32 a = 0; a < in.nattrs && smallat_.empty(); ++a)
    if (byschema_[a].size() > kHub) smallat_.resize(in.nattrs);
}

// A left set inside closure(∅) ∩ U has its right set there too: such a
// dependency never needs to fire.
void explainsearch::allow(u32 e) {
  const u32 local = localof_[e];
  allowed_[local] = 1;
  auto left = in_.left(local);
  const auto outside = std::count_if(left.begin(), left.end(), [&](u32 a) { return !eu_[a]; });
  for (u32 a : left) {
    if (eu_[a]) continue;
    (outside == 1 ? waiting_ : waitingmany_).wait(local, a);
    return;
  }
}

// The order of the work decides only the cost and which derivation is found,
// never whether the right set is reached. Work nearest the wanted attributes
// goes first: attributes are ranked by their component, numbered sinks first,
// so that a search along a chain walks towards the right set instead of
// spreading over all that the left set determines. Citations cost no closure
// and go before steps; the sub-schemas that hold a wanted attribute are
// stepped as soon as Z meets them; attributes below the lowest wanted
// component and hubs come last; steps that were cut short after all of that.
bool explainsearch::search(u32 d) {
  searched_ = localof_[d];
  begin(searched_);
  std::size_t lhead = 0, lasthead = 0, dhead = 0;
  while (yleft_ > 0) {
    if (hqueue_.size() >= pathat_ && bypath()) return true;
    if (!heap_.empty()) {
      std::pop_heap(heap_.begin(), heap_.end(), later{});
      const pending p = heap_.back();
      heap_.pop_back();
      run(p);
    } else if (lhead < low_.size()) {
      run(low_[lhead++]);
    } else if (lasthead < lastwork_.size()) {
      run(lastwork_[lasthead++]);
    } else if (dhead < deferred_.size()) {
      // Only what Z can ever reach is waited for from here on.
      if (!fknown_) markreach(~std::size_t{0});
      const u32 r = deferred_[dhead++];
      dmark_.unset(r);
      step(r);
    } else {
      return false;
    }
  }
  return true;
}

// Z is the left set of d (a local id), and the members of its right set outside Z are wanted.
void explainsearch::begin(u32 d) {
  waiting_.begin();
  waitingmany_.begin();
  for (stamps* s : {&zmark_, &ymark_, &lmark_, &dmark_, &bmark_, &gmark_, &goalmark_, &gqueued_})
    s->next();
  heap_.clear();
  low_.clear();
  lastwork_.clear();
  deferred_.clear();
  hqueue_.clear();
  smallz_.clear();
  smallsum_.assign(1, 0);
  goals_.clear();
  taken_.clear();
  starts_.clear();
  yleft_ = 0;
  seq_ = 0;
  fknown_ = false;
  probes_ = 0;
  work0_ = fc_.work();
  reachtried_ = 0;
  pathat_ = insideof_.empty() ? kNever : kPathFirst;
  lowest_ = ~u32{0};
  for (u32 b : in_.right(d)) {
    if (eu_[b]) continue;
    ymark_.set(b);
    ++yleft_;
    lowest_ = std::min(lowest_, comps_.of[b]);
  }
  if (yleft_ == 0) lowest_ = 0;
  markgoals(d);
  for (u32 a : in_.left(d)) {
    lmark_.set(a);
    addz(a, 0);
  }
}

void explainsearch::inside(std::span<const u32> schemaof) {
  const std::vector<u32> local = localplaces(schemapos_);
  insideof_.assign(in_.ndeps(), insidepaths::kNone);
  linkstart_.assign(in_.nattrs / 64 + 1, 0);
  linkend_.assign(in_.nattrs / 64 + 1, 0);
  // Each dependency's places lie at random: those of the one kAhead on are
  // asked for, and its left set half as far on.
  constexpr std::size_t kAhead = 16;
  const std::size_t n = schemaof.size();
  for (std::size_t e = 0; e < n; ++e) {
    if (e + kAhead < n && schemaof[e + kAhead] != insidepaths::kNone) {
      const u32 at = localof_[e + kAhead];
      __builtin_prefetch(&in_.start[in_.nschemas + 2 * std::size_t{at}]);
      __builtin_prefetch(&insideof_[at]);
      __builtin_prefetch(&local[schemaof[e + kAhead]]);
    }
    if (e + kAhead / 2 < n && schemaof[e + kAhead / 2] != insidepaths::kNone)
      if (auto left = in_.left(localof_[e + kAhead / 2]); !left.empty())
        __builtin_prefetch(left.data());
    if (schemaof[e] == insidepaths::kNone) continue;
    const u32 at = localof_[e];
    insideof_[at] = local[schemaof[e]];
    insidepaths::links(in_, eu_, at, [&](insidepaths::link l) {
      setbit(linkstart_, l.from);
      setbit(linkend_, l.to);
    });
  }
}

// Where the dependencies that lie inside sub-schemas make a dense graph, Z
// spreads over most of it before it meets a far right set. A search that has
// grown that far looks for a chain of them from the left set to each wanted
// attribute. When it finds all, and their steps are no more than the members
// of Z so far, Z starts again from the left set and takes only those steps:
// true then. The bound leaves a search that cites earlier dependencies
// along a long chain to its own derivation, which is the shorter one.
bool explainsearch::bypath() {
  const std::size_t most = hqueue_.size();
  pathat_ = most * kPathGrowth;
  std::size_t budget = kPathBudget * most;
  pathfrom_.clear();
  for (u32 a : in_.left(searched_))
    if (!eu_[a]) pathfrom_.push_back(a);
  // No chain leaves the left set, as from the last attribute of a ring, or
  // none ends at a wanted attribute, as at one that only a lost search wants:
  // the links are not even listed.
  if (!linksreach() || !linksleave()) {
    pathat_ = kNever;
    return false;
  }
  if (!paths_) paths_.emplace(in_, eu_, insideof_);
  chain_.clear();
  for (u32 b : in_.right(searched_)) {
    if (!ymark_.has(b) || lmark_.has(b)) continue;
    if (!paths_->find(pathfrom_, b, kPathStretch * most, budget, chain_)) return false;
  }
  plan_.clear();
  for (std::size_t from = 0, to = 0; from < chain_.size() && plan_.size() <= most; from = to) {
    for (to = from + 1; to < chain_.size() && chain_[to].from == chain_[to - 1].to;) ++to;
    planchain(from, to);
  }
  if (plan_.size() > most) return false;
  begin(searched_);
  for (const pathstep& p : plan_) {
    if (p.schema != insidepaths::kNone) {
      stepfrom(p.schema, p.start, {&p.add, 1});
    } else {
      citefor(p.dep, {&p.add, 1});
    }
  }
  return yleft_ == 0;
}

// Whether every attribute the search still wants ends a link.
bool explainsearch::linksreach() const {
  for (u32 b : in_.right(searched_))
    if (ymark_.has(b) && !lmark_.has(b) && !hasbit(linkend_, b)) return false;
  return true;
}

// Whether a link starts at a member of pathfrom_.
bool explainsearch::linksleave() const {
  return std::any_of(pathfrom_.begin(), pathfrom_.end(),
                     [&](u32 a) { return hasbit(linkstart_, a); });
}

// Plans the steps of the chain chain_[from, to). Every attribute of a chain
// lies in the closure of each before it, so a step from one may add any
// later one that a sub-schema holds with it: each step adds the furthest one
// that the small sub-schemas of its start hold. A step of one link cites its
// dependency when the search may, as the search itself would.
void explainsearch::planchain(std::size_t from, std::size_t to) {
  constexpr std::size_t kScanned = 64;  // the most members of a sub-schema read for that
  if (pathindex_.empty()) pathindex_.resize(in_.nattrs);
  pmark_.next();
  for (std::size_t k = from; k < to; ++k) {
    pmark_.set(chain_[k].to);
    pathindex_[chain_[k].to] = static_cast<u32>(k);
  }
  for (std::size_t k = from; k < to;) {
    const u32 start = chain_[k].from;
    std::size_t far = k;
    u32 r = insideof_[chain_[k].dep];
    if (byschema_[start].size() <= kHub) {
      for (u32 s : byschema_[start]) {
        if (in_.schema(s).size() > kScanned) continue;
        for (u32 a : in_.schema(s)) {
          if (!pmark_.has(a) || pathindex_[a] <= far) continue;
          far = pathindex_[a];
          r = s;
        }
      }
    }
    const u32 e = chain_[k].dep;
    if (far == k && allowed_[e] && posof_[e] < posof_[searched_]) r = insidepaths::kNone;
    plan_.push_back({r, e, start, chain_[far].to});
    k = far + 1;
  }
}

// The sub-schemas that hold a wanted attribute, and their members, as far as
// kGoalNames names go.
void explainsearch::markgoals(u32 d) {
  std::size_t names = kGoalNames;
  for (u32 b : in_.right(d)) {
    if (!ymark_.has(b)) continue;
    for (u32 r : byschema_[b]) {
      if (goalmark_.has(r)) continue;
      if (in_.schema(r).size() > names) return;
      names -= in_.schema(r).size();
      goalmark_.set(r);
      goals_.push_back(r);
      for (u32 c : in_.schema(r)) gmark_.set(c);
    }
  }
}

// Whether the goal sub-schema r holds a: the goals hold kGoalNames names at
// most, fewer than the sub-schemas of a hub.
bool explainsearch::ingoal(u32 r, u32 a) const {
  auto schema = in_.schema(r);
  return std::find(schema.begin(), schema.end(), a) != schema.end();
}

// Adds a to Z, brought by the taken step `cause` (anything for the left set),
// unless it is there already; its citations are to be tried.
void explainsearch::addz(u32 a, u32 cause) {
  if (eu_[a] || zmark_.has(a)) return;
  zmark_.set(a);
  cause_[a] = cause;
  jointime_[a] = ++clock_;
  if (ymark_.has(a)) --yleft_;
  hqueue_.push_back(a);
  if (!smallat_.empty()) {
    smallat_[a] = static_cast<u32>(smallz_.size());
    if (byschema_[a].size() <= kHub) {
      smallz_.push_back(a);
      smallsum_.push_back(smallsum_.back() + byschema_[a].size());
    }
  }
  schedule(a);
  // A sub-schema of a wanted attribute that a kept closure settles is worth
  // more than any citation.
  if (gmark_.has(a))
    for (u32 r : goals_)
      if (ingoal(r, a)) push(r, task::quickgoal, 0, 0);
}

// The work of the first tiers goes by distance, that of the last ones in the
// order it came.
void explainsearch::push(u32 item, task what, std::uint64_t tier, std::uint64_t dist) {
  if (tier >= 2) {
    (tier == 2 ? low_ : lastwork_).push_back({0, item, what});
    return;
  }
  heap_.push_back({tier << 62 | std::min(dist, kFarthest) << 32 | seq_++, item, what});
  std::push_heap(heap_.begin(), heap_.end(), later{});
}

// An attribute's citations: before the steps if it lies at or above the
// lowest wanted component, closest first; after them if below.
void explainsearch::schedule(u32 a) {
  const u32 c = comps_.of[a];
  if (c >= lowest_) {
    push(a, task::cite, 0, c - lowest_);
  } else {
    push(a, task::cite, 2, lowest_ - c);
  }
}

void explainsearch::run(const pending& p) {
  if (p.what == task::goal || p.what == task::quickgoal) {
    if (p.what == task::goal) gqueued_.unset(p.item);
    step(p.item, p.what == task::quickgoal);
    return;
  }
  if (p.what == task::steps) {
    steps(p.item);
    return;
  }
  const u32 a = p.item;
  if (p.what == task::citemany) {
    cite(a, waitingmany_);
    return;
  }
  // Much follows from a fan at once, and each search may want another part
  // of it: the citations that bring the goals' members from what Z holds are
  // tried first, and those of the fan itself only after the goals' steps.
  if (p.what == task::cite && isfan(a) && probes_ < kProbes && towardgoals(a)) {
    push(a, task::citelate, 1, kFarthest);
    return;
  }
  cite(a, waiting_);
  if (yleft_ == 0) return;
  // Dependencies whose left sets hold several members come after every
  // single one of the first tier, in the order they came: among hubs there
  // can be as many of them as dependencies, and walking them all in each
  // search, when a chain of single ones reaches the right set, made the
  // searches quadratic. Below the wanted components they come at once.
  const u32 c = comps_.of[a];
  if (c >= lowest_ && waitingmany_.waiting(a)) {
    push(a, task::citemany, 0, kFarthest);
  } else {
    cite(a, waitingmany_);
    if (yleft_ == 0) return;
  }
  if (gmark_.has(a)) {
    for (u32 r : goals_) {
      if (gqueued_.has(r) || !ingoal(r, a)) continue;
      gqueued_.set(r);
      push(r, task::goal, 1, 0);
    }
  }
  if (c >= lowest_ && byschema_[a].size() <= kHub) {
    push(a, task::steps, 1, c - lowest_ + 1);
  } else {
    push(a, task::steps, 3, c >= lowest_ ? c - lowest_ : lowest_ - c);
  }
}

// For each member of a goal and each wanted attribute that Z lacks: cites a
// citable dependency among the first few that give it whose left set lies in
// Z, adding only that member, or else queues a step on each of its
// sub-schemas, when it has few, that meets Z (or, on one too large to read,
// that holds `fan`, see throughfan). True when it did either. A
// few times a search: the goals are the same for every fan it meets, and
// only what Z gained since can make a difference.
bool explainsearch::towardgoals(u32 fan) {
  if (!byright_)
    byright_ = makelists(in_.nattrs, [&](auto emit) {
      for (u32 e = 0; e < in_.ndeps(); ++e)
        for (u32 b : in_.right(e)) emit(b, e);
    });
  ++probes_;
  bool cited = false;
  auto bring = [&](u32 g) {
    if (eu_[g] || zmark_.has(g)) return;
    auto givers = (*byright_)[g];
    for (std::size_t k = 0; k < givers.size() && k < kFewGivers; ++k) {
      const u32 e = givers[k];
      if (!allowed_[e] || posof_[e] >= posof_[searched_]) continue;
      auto left = in_.left(e);
      if (!std::all_of(left.begin(), left.end(), [&](u32 b) { return eu_[b] || zmark_.has(b); }))
        continue;
      taken_.push_back({derivstep::kind::dependency, e, 0, 0});
      addz(g, static_cast<u32>(taken_.size() - 1));
      cited = true;
      return;
    }
    if (byschema_[g].size() > kHub) return;
    for (u32 r : byschema_[g]) {
      auto members = in_.schema(r);
      if (members.size() > kGoalNames) {
        if (!throughfan(fan, r, g)) continue;
        cited = true;
        return;
      }
      if (gqueued_.has(r) ||
          std::none_of(members.begin(), members.end(), [&](u32 b) { return zmark_.has(b); }))
        continue;
      gqueued_.set(r);
      push(r, task::goal, 0, 0);
      cited = true;
    }
  };
  for (u32 b : in_.right(searched_))
    if (ymark_.has(b)) bring(b);
  for (u32 r : goals_)
    for (u32 g : in_.schema(r)) bring(g);
  return cited;
}

// A step on r, a sub-schema too large to read in each search, that adds g
// as it follows from the fan alone, when r holds the fan; the fan's closure
// is kept for it. True when it was taken.
bool explainsearch::throughfan(u32 fan, u32 r, u32 g) {
  if (!listed(byschema_[fan], r)) return false;
  const u32 kept = keptfor(fan);
  if (kept == 0 || !cached_.has(kept - 1, g)) return false;
  return stepfrom(r, fan, std::span<const u32>(&g, 1));
}

// Whether r is in `schemas`, a list of sub-schemas in input order.
bool explainsearch::listed(std::span<const u32> schemas, u32 r) const {
  return std::binary_search(schemas.begin(), schemas.end(), r,
                            [&](u32 x, u32 y) { return earlier(x, y); });
}

// A step on r that rests on a alone and adds the members of `adds` that Z
// lacks, all of them in closure(a) ∩ R; true when it added any.
bool explainsearch::stepfrom(u32 r, u32 a, std::span<const u32> adds) {
  const u32 taken = static_cast<u32>(taken_.size());
  const std::size_t before = hqueue_.size();
  taken_.push_back({derivstep::kind::schema, r, starts_.size(), 1});
  starts_.push_back(a);
  for (u32 b : adds) addz(b, taken);
  if (hqueue_.size() > before) return true;
  starts_.pop_back();
  taken_.pop_back();
  return false;
}

// 1 + the number in cached_ of the kept closure of a's component, kept now
// while the budget lasts; 0 when there is none.
std::uint32_t explainsearch::keptfor(u32 a) {
  const u32 c = comps_.of[a];
  if (kept_[c] == 0 && !cachefull_) keep(c, a);
  return kept_[c];
}

// Fires the citable dependencies whose left set `a` completes in Z.
void explainsearch::cite(u32 a, waitlists& lists) {
  lists.joined(
      in_, a, [&](u32 b) { return eu_[b] || zmark_.has(b); },
      [&](u32 e) {
        // Only dependencies before the one searched may be cited.
        if (posof_[e] >= posof_[searched_]) return false;
        citefor(e, in_.right(e));
        return yleft_ == 0;
      });
}

// A step citing e, whose left set lies in Z, that adds the members of `adds`
// that Z lacks, all of them in its right set; true when it added any.
bool explainsearch::citefor(u32 e, std::span<const u32> adds) {
  const u32 taken = static_cast<u32>(taken_.size());
  const std::size_t before = hqueue_.size();
  taken_.push_back({derivstep::kind::dependency, e, 0, 0});
  for (u32 b : adds) addz(b, taken);
  if (hqueue_.size() > before) return true;
  taken_.pop_back();
  return false;
}

// The sub-schemas of a, each unless it was stepped since a joined Z. For a
// hub, whose sub-schemas a search that ends with a witness would all read,
// the cheapest of three ways that take every step that can grow Z.
void explainsearch::steps(u32 a) {
  const std::span<const u32> list = byschema_[a];
  if (list.size() > kHub) {
    const hubgift* gift = hubgives(a);
    const std::size_t alone = gift ? hubcost(a, *gift, list.size()) : kNever;
    const std::size_t best = std::min(alone, list.size());
    // The closure of the left set is worth its room only while the other
    // ways cost more, and it starts from all of Z: not tried while a way
    // costs less than half of Z (a search through a chain of hubs, each
    // taken from what it alone gives, would try it at every hub).
    if (!fknown_ && 2 * best > hqueue_.size()) markreach(best);
    const std::size_t toward = fknown_ ? towardcost(best) : kNever;
    if (toward < best) {
      stepstoward(a);
      return;
    }
    if (alone < list.size()) {
      hubsteps(a, *gift);
      return;
    }
  }
  for (u32 r : list) {
    if (steptime_[r] > jointime_[a]) continue;
    step(r);
    if (yleft_ == 0) return;
  }
}

// Once the closure of the left set is known, only a sub-schema holding a
// member of it that Z lacks can grow Z: the sub-schemas of those members,
// counted up to `cap`.
std::size_t explainsearch::towardcost(std::size_t cap) const {
  std::size_t n = 0;
  for (u32 b : reach_) {
    if (zmark_.has(b)) continue;
    n += byschema_[b].size();
    if (n >= cap) return kNever;
  }
  return n;
}

// Steps on those sub-schemas, in input order as a's own, so that the
// derivations found do not depend on the order of the closure.
void explainsearch::stepstoward(u32 a) {
  toward_.clear();
  for (u32 b : reach_)
    if (!zmark_.has(b)) toward_.insert(toward_.end(), byschema_[b].begin(), byschema_[b].end());
  std::sort(toward_.begin(), toward_.end(), [&](u32 x, u32 y) { return earlier(x, y); });
  toward_.erase(std::unique(toward_.begin(), toward_.end()), toward_.end());
  for (u32 r : toward_) {
    if (steptime_[r] > jointime_[a]) continue;
    step(r);
    if (yleft_ == 0) return;
  }
}

// On a sub-schema R of the hub a whose only member in Z is a, a step adds
// what a alone gives in R (`hubgives`); one holding another member b of Z
// either was or will be stepped by b's steps, unless b joined before a, when
// it is stepped now: found from b's few sub-schemas, or, when b is a hub
// too, among those a shares with hubs (read once for all such b, so that a
// search through a chain of hubs does not pair each with all before it).
// The cost of that, counted up to `cap`.
std::size_t explainsearch::hubcost(u32 a, const hubgift& gift, std::size_t cap) const {
  const std::size_t n = gift.size + pairsof(a).size() + smallsum_[smallat_[a]];
  return n < cap ? n : kNever;
}

void explainsearch::hubsteps(u32 a, const hubgift& gift) {
  const std::span<const u32> list = byschema_[a];
  for (std::size_t i = gift.at; i < gift.at + gift.size; ++i) {
    const auto [r, from, to] = gifts_[i];
    if (steptime_[r] > jointime_[a]) continue;
    stepfrom(r, a, std::span<const u32>(giftpool_).subspan(from, to - from));
    if (yleft_ == 0) return;
  }
  // Z grows meanwhile; those that join after a step their own sub-schemas.
  for (std::size_t i = 0; i < smallat_[a]; ++i) {
    for (u32 r : byschema_[smallz_[i]]) {
      if (steptime_[r] > jointime_[a] || !listed(list, r)) continue;
      step(r);
      if (yleft_ == 0) return;
    }
  }
  for (u32 r : pairsof(a)) {
    if (steptime_[r] > jointime_[a]) continue;
    auto members = in_.schema(r);
    if (std::none_of(members.begin(), members.end(),
                     [&](u32 b) { return b != a && zmark_.has(b) && jointime_[b] < jointime_[a]; }))
      continue;
    step(r);
    if (yleft_ == 0) return;
  }
}

// For each sub-schema R of the hub a, in input order, the members of
// closure(a) ∩ R that it gives beyond a and closure(∅), read once from the
// kept closure of a's component; none when that closure cannot be kept.
const explainsearch::hubgift* explainsearch::hubgives(u32 a) {
  if (auto it = hubgifts_.find(a); it != hubgifts_.end()) return &it->second;
  const u32 kept = keptfor(a);
  if (kept == 0) return nullptr;
  const u32 k = kept - 1;
  hubgift gift{gifts_.size(), 0};
  for (u32 r : byschema_[a]) {
    const std::size_t from = giftpool_.size();
    for (u32 b : in_.schema(r))
      if (b != a && cached_.has(k, b)) giftpool_.push_back(b);
    if (giftpool_.size() == from) continue;
    gifts_.push_back({r, from, giftpool_.size()});
    ++gift.size;
  }
  return &hubgifts_.emplace(a, gift).first->second;
}

// One sub-schema step: adds closure(Z ∩ R) ∩ R to Z, stopping once R or the
// right set is complete; with `cachedonly`, only if a kept closure settles it.
void explainsearch::step(u32 r, bool cachedonly) {
  // Once the steps have cost more than twice the last try, the closure of
  // the left set is tried with as much room as they took: attributes outside
  // it are never waited for again (a hub whose dependencies every closure
  // reads would otherwise cost each step a pass over them).
  if (!fknown_ && !cachedonly) {
    const std::size_t spent = fc_.work() - work0_;
    if (spent > std::max(kReachFloor, 2 * reachtried_)) {
      reachtried_ = spent;
      markreach(spent);
    }
  }
  start_.clear();
  amark_.next();
  u32 missing = 0;
  const u32 top = reachabletop(r);
  u32 floor = skip_ ? ~u32{0} : 0;  // the lowest component of a missing member
  for (u32 a : in_.schema(r)) {
    if (fc_.ine(a)) continue;
    if (zmark_.has(a)) {
      start_.push_back(a);
    } else if ((!fknown_ || fmark_.has(a)) && comps_.of[a] <= top) {
      amark_.set(a);
      ++missing;
      if (skip_) floor = std::min(floor, comps_.of[a]);
    }
  }
  if (!cachedonly) steptime_[r] = ++clock_;
  // closure(∅) ∩ R lies in Z already; and a full R has nothing to give.
  if (start_.empty() || missing == 0) return;
  const u32 taken = static_cast<u32>(taken_.size());
  taken_.push_back({derivstep::kind::schema, r, starts_.size(), 0});
  const std::size_t before = hqueue_.size();
  if (missing > 0 && !fromlast(r, taken, missing)) {
    if (cachedstep(r, taken, !cachedonly)) {
      missing = 0;
    } else if (!cachedonly) {
      const std::size_t closed = hqueue_.size();
      missing = closestep(r, taken, missing, floor);
      support(closed);
      remember(r, closed);
    }
  }
  if (missing == 0) steptime_[r] = ++clock_;
  taken_.back().nstart = starts_.size() - taken_.back().start;
  if (hqueue_.size() == before) {
    starts_.resize(taken_.back().start);
    taken_.pop_back();
  }
}

// The highest component that the start of a step on r can reach: that of
// its highest member in Z when steps skip what their start cannot reach, any
// otherwise.
std::uint32_t explainsearch::reachabletop(u32 r) const {
  if (!skip_) return ~u32{0};
  u32 top = 0;
  for (u32 a : in_.schema(r))
    if (!fc_.ine(a) && zmark_.has(a)) top = std::max(top, comps_.of[a]);
  return top;
}

// The step on r by a closure of its start. Members of R that the start cannot
// reach would make the closure run to its end, which on a long chain is most
// of the input. So a step reaches only so many attributes before it is cut
// short and deferred; a search that ends first never pays for it, and one
// that needs it gives it twice the room each time. A step that ran to its end
// need not be taken again for what it added itself: those lie in the closure
// of its start. Attributes of components below `floor` reach no missing
// member when steps skip what their start cannot reach: the closure does not
// go on from them, and they take no room.
std::uint32_t explainsearch::closestep(u32 r, u32 taken, u32 missing, u32 floor) {
  if (!bmark_.has(r)) {
    bmark_.set(r);
    room_[r] = 16 + 2 * static_cast<u32>(in_.schema(r).size());
  }
  u32 room = room_[r];
  bool cut = false;
  auto beyond = [&](u32 b) { return floor > 0 && comps_.of[b] < floor; };
  fc_.close(
      start_,
      [&](u32 b) {
        if (beyond(b)) return false;
        if (room-- == 0) return cut = true;
        parent_[b] = fc_.firing();
        if (!amark_.has(b)) return false;
        addz(b, taken);
        return --missing == 0 || yleft_ == 0;
      },
      [&](u32 b) { return !beyond(b); });
  if (!cut) return 0;
  if (yleft_ > 0) {
    room_[r] *= 2;
    if (!dmark_.has(r)) {
      dmark_.set(r);
      deferred_.push_back(r);
    }
  }
  return missing;
}

// Keeps what the closure step on r just added (hqueue_ from `from` on) and
// the members of its start they rest on (the last entries of starts_), as
// positions in R, for the next step on r; only for sub-schemas of at most 64
// attributes.
void explainsearch::remember(u32 r, std::size_t from) {
  auto schema = in_.schema(r);
  if (schema.size() > 64 || hqueue_.size() == from) return;
  amark_.next();
  for (std::size_t i = taken_.back().start; i < starts_.size(); ++i) amark_.set(starts_[i]);
  std::uint64_t rests = 0, adds = 0;
  for (std::size_t i = 0; i < schema.size(); ++i) {
    const u32 a = schema[i];
    if (amark_.has(a)) rests |= std::uint64_t{1} << i;
    if (zmark_.has(a) && jointime_[a] > steptime_[r]) adds |= std::uint64_t{1} << i;
  }
  // Only inputs whose searches take closure steps pay for the array.
  if (last_.empty()) last_.assign(in_.nschemas, {0, 0});
  last_[r] = {rests, adds};
}

// A step on r whose start holds all that the last closure step on r rested
// on adds what that step added, without a closure: those lie in the closure
// of any start that holds these. True when R is then complete; `missing`
// counts the members of R still to be looked for.
bool explainsearch::fromlast(u32 r, u32 taken, u32& missing) {
  if (last_.empty()) return false;
  const auto [rests, adds] = last_[r];
  if (adds == 0) return false;
  auto schema = in_.schema(r);
  for (std::size_t i = 0; i < schema.size(); ++i)
    if ((rests >> i & 1) && !zmark_.has(schema[i])) return false;
  for (std::size_t i = 0; i < schema.size(); ++i) {
    const u32 b = schema[i];
    if (!(adds >> i & 1) || !amark_.has(b)) continue;
    amark_.unset(b);
    addz(b, taken);
    --missing;
  }
  for (std::size_t i = 0; i < schema.size(); ++i)
    if (rests >> i & 1) starts_.push_back(schema[i]);
  return missing == 0;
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

// When the kept closure of one start member holds the whole start set, it is
// the start set's closure, and the step is taken from it: a hub met by many
// sub-schemas costs one closure in all. Closures are kept for a component of
// several attributes at once, for a single attribute once it is met a second
// time; keeping stops for good once the kept closures would outgrow the
// input. True when the step on r was taken so.
bool explainsearch::cachedstep(u32 r, u32 taken, bool maykeep) {
  const u32 a = *std::max_element(start_.begin(), start_.end(),
                                  [&](u32 p, u32 q) { return comps_.of[p] < comps_.of[q]; });
  const u32 c = comps_.of[a];
  if (maykeep && kept_[c] == 0 && !cachefull_ && (seen_[c]++ > 0 || comps_.size[c] > 1)) keep(c, a);
  if (kept_[c] == 0) return false;
  const u32 k = kept_[c] - 1;
  for (u32 b : start_)
    if (!cached_.has(k, b)) return false;
  for (u32 b : in_.schema(r))
    if (amark_.has(b) && cached_.has(k, b)) addz(b, taken);
  starts_.push_back(a);
  return true;
}

void explainsearch::keep(u32 c, u32 a) {
  fc_.close(std::span<const u32>(&a, 1), [](u32) { return false; });
  const auto& all = fc_.reached();
  if (all.size() > cachebudget_) {
    cachefull_ = true;
    return;
  }
  cachebudget_ -= all.size();
  // Within the budget the kept sets never refuse one.
  kept_[c] = *cached_.keep(all, [](u32) { return true; }) + 1;
}

// Marks the closure of the left set under all dependencies, unless it holds
// more than `limit` attributes beyond Z. Z never leaves it, so a step need
// not wait for attributes outside it.
void explainsearch::markreach(std::size_t limit) {
  std::size_t beyond = 0;
  bool cut = false;
  fc_.close(hqueue_, [&](u32) { return cut = ++beyond > limit; });
  if (cut) return;
  fmark_.next();
  for (u32 b : fc_.reached()) fmark_.set(b);
  reach_.assign(fc_.reached().begin(), fc_.reached().end());
  fknown_ = true;
}

// Marks a as needed by the derivation, unless the left set holds it.
void explainsearch::need(u32 a) {
  if (lmark_.has(a) || needmark_.has(a)) return;
  needmark_.set(a);
  (eu_[a] ? eneeds_ : stack_).push_back(a);
}

void explainsearch::derivation(u32 d, std::vector<foundstep>& steps, std::vector<u32>& pool) {
  pickneeded(localof_[d]);
  // Members of closure(∅) first, each by the first sub-schema that holds it;
  // these steps need nothing. Then the steps taken, in the order taken.
  std::vector<std::pair<u32, u32>> early;
  for (u32 a : eneeds_) early.emplace_back(schemapos_[byschema_[a][0]], a);
  std::sort(early.begin(), early.end());
  std::sort(picked_.begin(), picked_.end());
  emitsteps(early, true, steps, pool);
  emitsteps(picked_, false, steps, pool);
}

// Walks back from the right set of d (a local id): each needed attribute
// needs the step that brought it, and that step needs its start or its cited
// left set. Lists in picked_ each needed attribute with its step, and in
// eneeds_ the needed members of closure(∅).
void explainsearch::pickneeded(u32 d) {
  needmark_.next();
  stack_.clear();
  eneeds_.clear();
  picked_.clear();
  wanted_.assign(taken_.size(), 0);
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
}

// Appends the steps of `pairs`, (step, attribute) sorted by step: a step is
// a sub-schema by position when `bysource`, else a taken step. Two steps on
// one sub-schema in a row are one step: what the second adds lies in the
// closure of what the first started from.
void explainsearch::emitsteps(const std::vector<std::pair<u32, u32>>& pairs, bool bysource,
                              std::vector<foundstep>& steps, std::vector<u32>& pool) const {
  for (std::size_t i = 0; i < pairs.size();) {
    std::size_t j = i;
    while (j < pairs.size() && pairs[j].first == pairs[i].first) pool.push_back(pairs[j++].second);
    const u32 nadds = static_cast<u32>(j - i);
    foundstep s{derivstep::kind::schema, pairs[i].first, nadds};
    if (!bysource) {
      const takenstep& t = taken_[s.source];
      s = {t.by, t.by == derivstep::kind::dependency ? posof_[t.source] : schemapos_[t.source],
           nadds};
    }
    if (!steps.empty() && s.by == derivstep::kind::schema &&
        steps.back().by == derivstep::kind::schema && steps.back().source == s.source) {
      steps.back().nadds += nadds;
    } else {
      steps.push_back(s);
    }
    i = j;
  }
}

void explainsearch::witness(u32 d, std::vector<u32>& reached, std::vector<u32>& missing) const {
  reached.assign(hqueue_.begin(), hqueue_.end());
  reached.insert(reached.end(), eulist_.begin(), eulist_.end());
  for (u32 b : in_.right(localof_[d]))
    if (!eu_[b] && !zmark_.has(b)) missing.push_back(b);
}
