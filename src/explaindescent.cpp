#include "explaindescent.h"

#include <algorithm>
#include <utility>

namespace {

using u32 = std::uint32_t;
constexpr u32 kNone = descentderivations::kNone;

// Left sets larger than this are not looked at: each right member is tried
// with every left member.
constexpr std::size_t kFewLeft = 4;
// A step adds a member at most this many edges along the path; steps in a
// row on one sub-schema are written as one. Only sub-schemas of at most
// kSmallSchema members are read for the attributes they hold.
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
    : first_(in.nattrs, 0), end_(in.nattrs, 0), budget_(in.nattrs), zmark_(0) {
  // The sub-schema of each edge lies at the edge's place among all edges.
  const keyedlists schemas = makelists(in.nattrs, [&](auto emit) {
    eachedge(in, insideof, [&](u32 a, u32, u32 r) { emit(a, r); });
  });
  const walkedges<record> nodes(makelists(in.nattrs, [&](auto emit) {
    eachedge(in, insideof, [&](u32 a, u32 b, u32) { emit(a, b); });
  }));
  // Number 0 is no attribute's, so that zero in first_ marks one never walked.
  attr_.push_back(kNone);
  parent_.push_back(kNone);
  schema_.push_back(kNone);
  depth_.push_back(0);
  std::vector<walkedges<record>::place> stack;
  walkfromroots(nodes, [&](u32 root) {
    if (first_[root] != 0 || nodes[root].target == kNone) return;
    walkdepthfirst(
        nodes, stack, root, [&](u32 b) { return first_[b] == 0; },
        [&](u32 b, u32 from, u32 edge) {
          first_[b] = static_cast<u32>(attr_.size());
          attr_.push_back(b);
          parent_.push_back(from == kNone ? kNone : first_[from]);
          schema_.push_back(from == kNone ? kNone : schemas.items[edge]);
          depth_.push_back(from == kNone ? 0 : depth_[first_[from]] + 1);
        },
        [&](u32 a) { end_[a] = static_cast<u32>(attr_.size()); });
  });
  reach_.assign(attr_.size(), 0);
  zmark_ = stamps(attr_.size());
}

// The edges of the path between a and b: b below a, or, when the left set
// closes a cycle, a below b; kNone when neither.
u32 descentderivations::pathlength(u32 a, u32 b, bool closes) const {
  if (below(a, b)) return depth_[first_[b]] - depth_[first_[a]];
  if (closes && below(b, a)) return depth_[first_[a]] - depth_[first_[b]];
  return kNone;
}

bool descentderivations::derives(const flatinput& in, u32 d) {
  const auto left = in.left(d);
  if (left.empty() || left.size() > kFewLeft) return false;
  std::size_t edges = 0;
  bool down = false;
  for (u32 b : in.right(d)) {
    if (std::find(left.begin(), left.end(), b) != left.end()) continue;
    u32 shortest = kNone;
    for (u32 a : left) shortest = std::min(shortest, pathlength(a, b, left.size() == 1));
    if (shortest == kNone) return false;
    edges += shortest;
    down = down || left.size() > 1 || below(left[0], b);
  }
  if (edges <= kFewSteps) return true;
  if (down) {
    if (edges > kShortPath) return false;
    scratch_.clear();
    derivation(in, d, scratch_);
    std::size_t steps = 0;
    for (std::size_t k = 0; k < scratch_.size(); ++k)
      steps += k == 0 || scratch_[k].schema != scratch_[k - 1].schema;
    return steps <= kFewSteps;
  }
  if (edges <= kShortPath) return true;
  if (edges > budget_) return false;
  budget_ -= edges;
  return true;
}

void descentderivations::derivation(const flatinput& in, u32 d, std::vector<descentstep>& steps) {
  const auto left = in.left(d);
  zmark_.next();
  for (u32 a : left)
    if (first_[a] != 0) zmark_.set(first_[a]);
  for (u32 b : in.right(d)) {
    if (std::find(left.begin(), left.end(), b) != left.end() || zmark_.has(first_[b])) continue;
    u32 from = left[0], shortest = kNone;
    for (u32 a : left) {
      if (const u32 n = pathlength(a, b, left.size() == 1); n < shortest) {
        shortest = n;
        from = a;
      }
    }
    const bool down = below(from, b);
    if (down) {
      pathdown(b);
    } else {
      pathup(from, b);
    }
    stepalong(in, down, steps);
  }
}

// The path from b up to the nearest member of Z, which a left member above b
// is at the farthest, into path_ from that member down to b.
void descentderivations::pathdown(u32 b) {
  path_.clear();
  u32 p = first_[b];
  for (; !zmark_.has(p); p = parent_[p]) path_.push_back(p);
  path_.push_back(p);
  std::reverse(path_.begin(), path_.end());
}

// The path from a up to b, from its last member in Z on, into path_.
void descentderivations::pathup(u32 a, u32 b) {
  path_.assign(1, first_[a]);
  for (u32 p = first_[a]; p != first_[b];) {
    p = parent_[p];
    if (zmark_.has(p)) path_.clear();
    path_.push_back(p);
  }
}

// How many attributes up the tree from number p, in a row, the sub-schema of
// the edge that enters p holds, up to kLookAhead: at least the one above p.
u32 descentderivations::reach(const flatinput& in, u32 p) {
  if (reach_[p] != 0) return reach_[p];
  const auto members = in.schema(schema_[p]);
  u32 n = 1;
  if (members.size() <= kSmallSchema) {
    for (u32 q = parent_[parent_[p]]; q != kNone && n < kLookAhead; q = parent_[q], ++n)
      if (std::find(members.begin(), members.end(), attr_[q]) == members.end()) break;
  }
  reach_[p] = static_cast<std::uint8_t>(n);
  return n;
}

// Steps from the first member of path_, which lies in Z, to the last. Down
// the tree, a step from member i on the sub-schema of the edge that enters
// member t, the farthest of the next kLookAhead, adds t when that sub-schema
// holds i. Up the tree, a step on the sub-schema of the edge that leaves
// member i adds the farthest member it holds.
void descentderivations::stepalong(const flatinput& in, bool down,
                                   std::vector<descentstep>& steps) {
  const std::size_t last = path_.size() - 1;
  for (std::size_t i = 0; i < last;) {
    std::size_t t = i + 1;
    u32 by = 0;
    if (down) {
      for (std::size_t far = std::min<std::size_t>(last, i + kLookAhead); far > i + 1; --far) {
        if (reach(in, path_[far]) >= far - i) {
          t = far;
          break;
        }
      }
      by = schema_[path_[t]];
    } else {
      t = std::min<std::size_t>(last, i + reach(in, path_[i]));
      by = schema_[path_[i]];
    }
    steps.push_back({by, attr_[path_[t]]});
    zmark_.set(path_[t]);
    i = t;
  }
}

void descentderivations::renumber(std::span<const u32> to) {
  for (u32& a : attr_)
    if (a != kNone) a = to[a];
  for (std::vector<u32>* v : {&first_, &end_}) {
    std::vector<u32> moved(v->size());
    for (std::size_t a = 0; a < v->size(); ++a) moved[to[a]] = (*v)[a];
    *v = std::move(moved);
  }
}
