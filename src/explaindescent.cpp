#include "explaindescent.h"

#include <algorithm>
#include <utility>

#include "parallel.h"

namespace {

using u32 = std::uint32_t;
constexpr u32 kNone = descentderivations::kNone;

// Left sets larger than this are not looked at: each right member is tried
// with every left member.
constexpr std::size_t kFewLeft = 4;
// A step adds a member at most this many edges along the path (see hop);
// steps in a row on one sub-schema are written as one. Only sub-schemas of
// at most kSmallSchema members are read for the attributes they hold.
constexpr u32 kLookAhead = 16;
constexpr std::size_t kSmallSchema = 64;

struct record {
  u32 begin, target;  // see walkedges
};

// Calls emit(a, b, r) for each edge a -> b on sub-schema r.
template <class Emit>
void eachedge(const flatinput& in, std::span<const u32> insideof, Emit emit) {
  for (u32 d = 0; d < in.ndeps(); ++d) {
    if (insideof[d] == kNone || in.left(d).size() != 1) continue;
    const u32 a = in.left(d)[0];
    for (u32 b : in.right(d))
      if (b != a) emit(a, b, insideof[d]);
  }
}

}  // namespace

descentderivations::descentderivations(const flatinput& in, std::span<const u32> insideof)
    : spot_(in.nattrs), budget_(in.nattrs), marks_{stamps(0), {}}, smark_(in.nattrs) {
  // The sub-schema of each edge lies at the edge's place among all edges.
  // The two lists are made side by side.
  keyedlists schemas, edges;
  together(
      [&] {
        schemas = makelists(in.nattrs, [&](auto emit) {
          eachedge(in, insideof, [&](u32 a, u32, u32 r) { emit(a, r); });
        });
      },
      [&] {
        edges = makelists(in.nattrs, [&](auto emit) {
          eachedge(in, insideof, [&](u32 a, u32 b, u32) { emit(a, b); });
        });
      });
  const walkedges<record> nodes(std::move(edges));
  // Each attribute is walked at most once; grown instead, the arrays would
  // move to fresh memory at every doubling.
  for (std::vector<u32>* v : {&attr_, &parent_, &schema_, &depth_}) v->reserve(in.nattrs + 1);
  // Number 0 is no attribute's, so that zero in first marks one never walked.
  attr_.push_back(kNone);
  parent_.push_back(kNone);
  schema_.push_back(kNone);
  depth_.push_back(0);
  std::vector<walkedges<record>::place> stack;
  walkfromroots(nodes, [&](u32 root) {
    if (spot_[root].first != 0 || nodes[root].target == kNone) return;
    walkdepthfirst(
        nodes, stack, root, [&](u32 b) { return spot_[b].first == 0; },
        [&](u32 b, u32 from, u32 edge) {
          const u32 above = from == kNone ? kNone : spot_[from].first;
          const u32 depth = from == kNone ? 0 : depth_[above] + 1;
          spot_[b] = {static_cast<u32>(attr_.size()), 0, depth};
          attr_.push_back(b);
          parent_.push_back(above);
          schema_.push_back(from == kNone ? kNone : schemas.items[edge]);
          depth_.push_back(depth);
        },
        [&](u32 a) { spot_[a].end = static_cast<u32>(attr_.size()); });
  });
  hop_ = std::vector<std::atomic<u32>>(attr_.size());
  marks_ = newmarks();
}

void descentderivations::prefetchspots(const flatinput& in, u32 d) const {
  for (u32 a : in.left(d)) __builtin_prefetch(&spot_[a]);
  for (u32 b : in.right(d)) __builtin_prefetch(&spot_[b]);
}

void descentderivations::prefetchpaths(const flatinput& in, u32 d) const {
  // 16 numbers a cache line; the path up from b lies before it in a chain.
  constexpr u32 kLine = 16, kLines = 3;
  for (u32 b : in.right(d)) {
    const u32 p = spot_[b].first;
    for (u32 k = 0; k < kLines && p >= k * kLine; ++k) {
      const u32 q = p - k * kLine;
      for (const std::vector<u32>* v : {&attr_, &parent_, &schema_, &depth_})
        __builtin_prefetch(v->data() + q);
      __builtin_prefetch(hop_.data() + q);
    }
  }
}

// The edges of the path between a and b: b below a, or, when the left set
// closes a cycle, a below b; kNone when neither.
u32 descentderivations::pathlength(u32 a, u32 b, bool closes) const {
  if (below(a, b)) return spot_[b].depth - spot_[a].depth;
  if (closes && below(b, a)) return spot_[a].depth - spot_[b].depth;
  return kNone;
}

namespace {

// Whether b lies in the left set of d.
bool inleft(const flatinput& in, u32 d, u32 b) {
  const auto left = in.left(d);
  return std::find(left.begin(), left.end(), b) != left.end();
}

}  // namespace

// The left member of d nearest to b along the walk's tree.
u32 descentderivations::nearest(const flatinput& in, u32 d, u32 b) const {
  const auto left = in.left(d);
  u32 from = left[0], shortest = kNone;
  for (u32 a : left) {
    if (const u32 n = pathlength(a, b, left.size() == 1); n < shortest) {
      shortest = n;
      from = a;
    }
  }
  return from;
}

descentderivations::pathcheck descentderivations::checkpaths(const flatinput& in, u32 d) {
  const auto left = in.left(d);
  if (left.empty() || left.size() > kFewLeft) return {false};
  std::size_t edges = 0;
  bool down = false;
  for (u32 b : in.right(d)) {
    if (inleft(in, d, b)) continue;
    const u32 a = nearest(in, d, b);
    const u32 n = pathlength(a, b, left.size() == 1);
    if (n == kNone) return {false};
    edges += n;
    down = down || below(a, b);
  }
  if (edges <= kFewSteps) return {true};
  if (down) return {edges <= kShortPath && stepsdown(in, d) <= kFewSteps};
  if (edges <= kShortPath) return {true};
  return {std::nullopt, edges};
}

bool descentderivations::derives(const flatinput& in, u32 d) {
  const pathcheck c = checkpaths(in, d);
  if (c.answer) return *c.answer;
  if (c.edges > budget_) return false;
  budget_ -= c.edges;
  return true;
}

std::optional<bool> descentderivations::derivesanyorder(const flatinput& in, u32 d) {
  return checkpaths(in, d).answer;
}

// The steps of the derivation of d, down the tree, more than kFewSteps once
// past it.
std::size_t descentderivations::stepsdown(const flatinput& in, u32 d) {
  std::size_t steps = 0;
  for (u32 b : in.right(d)) {
    if (inleft(in, d, b)) continue;
    const u32 top = spot_[nearest(in, d, b)].depth;
    for (u32 p = spot_[b].first; steps <= kFewSteps;) {
      ++steps;
      const u32 up = hop(in, p);
      if (depth_[up] <= top) break;
      p = up;
    }
  }
  return steps;
}

void descentderivations::derivation(const flatinput& in, u32 d, std::vector<descentstep>& steps,
                                    marks& m) {
  const auto left = in.left(d);
  m.z.next();
  for (u32 a : left)
    if (spot_[a].first != 0) m.z.set(spot_[a].first);
  for (u32 b : in.right(d)) {
    if (inleft(in, d, b) || m.z.has(spot_[b].first)) continue;
    const u32 a = nearest(in, d, b);
    if (below(a, b)) {
      stepdown(in, a, b, steps, m);
    } else {
      stepup(in, a, b, steps, m);
    }
  }
}

// Down the tree from a, or from a member of Z below it, to b. Read back from
// b: the step that adds a member comes from as far up as the sub-schema of
// the edge that enters it reaches (see hop), and so on up to Z.
void descentderivations::stepdown(const flatinput& in, u32 a, u32 b,
                                  std::vector<descentstep>& steps, marks& m) {
  m.targets.clear();
  const u32 top = spot_[a].depth;
  for (u32 p = spot_[b].first;;) {
    m.targets.push_back(p);
    const u32 up = hop(in, p);
    if (depth_[up] <= top || m.z.has(up)) break;
    p = up;
  }
  for (auto it = m.targets.rbegin(); it != m.targets.rend(); ++it) {
    steps.push_back({schema_[*it], attr_[*it]});
    m.z.set(*it);
  }
}

// Up the tree from a to b: each step on the sub-schema of the edge that
// leaves the member reached adds the farthest member it holds (see hop).
void descentderivations::stepup(const flatinput& in, u32 a, u32 b, std::vector<descentstep>& steps,
                                marks& m) {
  const u32 top = spot_[b].depth;
  for (u32 p = spot_[a].first; p != spot_[b].first;) {
    u32 up = hop(in, p);
    if (depth_[up] <= top) up = spot_[b].first;
    if (!m.z.has(up)) {
      steps.push_back({schema_[p], attr_[up]});
      m.z.set(up);
    }
    p = up;
  }
}

// The member farthest up the tree from number p, at most kLookAhead edges,
// that the sub-schema of the edge entering p holds with all between: at
// least the one above p. Along edges on that same sub-schema no member need
// be looked for.
u32 descentderivations::hop(const flatinput& in, u32 p) {
  if (const u32 known = hop_[p].load(std::memory_order_relaxed); known != 0) return known;
  const u32 r = schema_[p];
  // A sub-schema of two holds only the ends of its edge; its list is read
  // only when it is longer, and only once an edge on another one is met.
  const std::size_t size = in.start[r + 1] - in.start[r];
  u32 up = parent_[p];
  for (u32 n = 1; n < kLookAhead && parent_[up] != kNone && size > 2; ++n) {
    auto holds = [&](u32 a) {
      const auto members = in.schema(r);
      return std::find(members.begin(), members.end(), a) != members.end();
    };
    if (schema_[up] != r && (size > kSmallSchema || !holds(attr_[parent_[up]]))) break;
    up = parent_[up];
  }
  hop_[p].store(up, std::memory_order_relaxed);
  return up;
}

// Lists S for d (see loses) in `members`, marked in smark_.
void descentderivations::gather(const flatinput& in, u32 d, std::vector<u32>& members) {
  smark_.next();
  members.clear();
  auto add = [&](u32 a) {
    if (smark_.has(a)) return;
    smark_.set(a);
    members.push_back(a);
  };
  for (u32 a : in.left(d)) {
    add(a);
    if (spot_[a].first == 0) continue;
    for (u32 p = spot_[a].first; p < spot_[a].end; ++p) add(attr_[p]);
  }
}

// Whether a step on a sub-schema that holds `a` could add it to S, marked in
// smark_: the sub-schema meets S. Reads their members within `room`; once
// it runs out, `room` is 0 and the answer is yes.
bool descentderivations::stepcouldadd(const flatinput& in, const keyedlists& byschema, u32 a,
                                      std::size_t& room) const {
  for (u32 r : byschema[a]) {
    const auto members = in.schema(r);
    if (members.size() > room) {
      room = 0;
      return true;
    }
    room -= members.size();
    if (std::any_of(members.begin(), members.end(), [&](u32 m) { return smark_.has(m); }))
      return true;
  }
  return false;
}

// No step grows S, marked in smark_, whose closure `fc` has just listed:
// each sub-schema that meets S holds no member of the closure outside S, and
// a sub-schema that does not meet S holds no member of closure(∅) outside S.
bool descentderivations::closedunder(const flatinput& in, const keyedlists& byschema,
                                     const fclosure& fc, std::size_t& room) const {
  for (u32 e : fc.elist())
    if (!byschema[e].empty() && !smark_.has(e)) return false;
  // The members of S outside closure(∅) come first in the closure's list.
  const auto& closed = fc.reached();
  const auto outside =
      std::count_if(smembers_.begin(), smembers_.end(), [&](u32 a) { return !fc.ine(a); });
  for (std::size_t i = static_cast<std::size_t>(outside); i < closed.size(); ++i)
    if (stepcouldadd(in, byschema, closed[i], room)) return false;
  return true;
}

// Lists in tmembers_, marked in tmark_, T: the right members outside S of
// the dependencies whose left set lies in S. Tells whether T is all of
// closure(S) outside S and closure(∅) is empty: no left set is empty, and
// no dependency whose left set lies in S and T leads outside them.
bool descentderivations::listbeyond(const flatinput& in) {
  if (!tmark_) tmark_.emplace(in.nattrs);
  tmark_->next();
  tmembers_.clear();
  auto ins = [&](u32 a) { return smark_.has(a); };
  auto insort = [&](u32 a) { return smark_.has(a) || tmark_->has(a); };
  for (u32 d = 0; d < in.ndeps(); ++d) {
    const auto left = in.left(d);
    if (left.empty()) return false;
    if (!std::all_of(left.begin(), left.end(), ins)) continue;
    for (u32 b : in.right(d)) {
      if (insort(b)) continue;
      tmark_->set(b);
      tmembers_.push_back(b);
    }
  }
  if (tmembers_.empty()) return true;
  for (u32 d = 0; d < in.ndeps(); ++d) {
    const auto left = in.left(d), right = in.right(d);
    if (std::all_of(left.begin(), left.end(), insort) &&
        !std::all_of(right.begin(), right.end(), insort))
      return false;
  }
  return true;
}

// closedunder for S, found by two passes over the dependencies (listbeyond)
// instead of closing S: for a large S, which takes most of them, far cheaper
// than reading the dependencies of each member at its own place. S is closed
// when no sub-schema holding a member of T meets S. Tells nothing when the
// passes cannot tell, or would spend more than `room`, a dependency each.
std::optional<bool> descentderivations::closedbyscans(const flatinput& in,
                                                      const keyedlists& byschema,
                                                      std::size_t& room) {
  if (2 * in.ndeps() > room) return std::nullopt;
  room -= 2 * in.ndeps();
  if (!listbeyond(in)) return std::nullopt;
  for (u32 t : tmembers_)
    if (stepcouldadd(in, byschema, t, room)) return false;
  return true;
}

bool descentderivations::loses(const flatinput& in, u32 d, const keyedlists& byschema,
                               std::optional<fclosure>& closure, std::size_t& room) {
  // Once the room runs out, no more is tried.
  std::size_t size = 0;
  for (u32 a : in.left(d)) size += spot_[a].first == 0 ? 1 : spot_[a].end - spot_[a].first;
  if (size > room) {
    room = 0;
    return false;
  }
  gather(in, d, smembers_);
  room -= smembers_.size();
  const auto right = in.right(d);
  if (std::all_of(right.begin(), right.end(), [&](u32 b) { return smark_.has(b); })) return false;
  if (smembers_.size() * kLargeS >= in.nattrs) {
    if (const auto closed = closedbyscans(in, byschema, room)) return *closed;
  }
  if (!closure) closure.emplace(in);
  fclosure& fc = *closure;
  const std::size_t work = fc.work();
  bool over = false;
  fc.close(smembers_, [&](u32) { return over = fc.work() - work > room; });
  if (over) {
    room = 0;
    return false;
  }
  room -= std::min(room, fc.work() - work);
  return closedunder(in, byschema, fc, room);
}

void descentderivations::witness(const flatinput& in, u32 d, std::vector<u32>& reached,
                                 std::vector<u32>& missing) {
  gather(in, d, reached);
  missing.clear();
  for (u32 b : in.right(d))
    if (!smark_.has(b)) missing.push_back(b);
}

void descentderivations::renumber(std::span<const u32> to) {
  for (u32& a : attr_)
    if (a != kNone) a = to[a];
  std::vector<spot> moved(spot_.size());
  for (std::size_t a = 0; a < spot_.size(); ++a) moved[to[a]] = spot_[a];
  spot_ = std::move(moved);
}
