// Dependencies compared as two sets each, whatever the order of their members.
#ifndef DEPKEEPER_DEPSETS_H_
#define DEPKEEPER_DEPSETS_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "flatinput.h"
#include "hash.h"
#include "idlists.h"

// A hash of the two sets of dependency d that the order of their members
// does not change, seeded per run so that ids cannot be laid out to collide.
inline std::uint64_t depsethash(const flatinput& in, std::uint32_t d) {
  std::uint64_t h = kRunSeed;
  for (auto side : {in.left(d), in.right(d)}) {
    std::uint64_t sum = 0;
    for (std::uint32_t a : side) {
      std::uint64_t x = (a ^ kRunSeed) * kMixA;
      sum += x ^ (x >> 32);
    }
    h = (h ^ sum) * kMixB;
    h ^= h >> 29;
  }
  return h ^ (h >> 32);
}

// Dependencies d and e have the same left set and the same right set;
// `marks` is scratch, one stamp per attribute.
inline bool samedepsets(const flatinput& in, std::uint32_t d, std::uint32_t e, stamps& marks) {
  for (auto side : {&flatinput::left, &flatinput::right}) {
    auto x = (in.*side)(d), y = (in.*side)(e);
    if (x.size() != y.size()) return false;
    marks.next();
    for (std::uint32_t a : x) marks.set(a);
    for (std::uint32_t a : y)
      if (!marks.has(a)) return false;
  }
  return true;
}

// The member of d in the fewest sub-schemas; `byschema` lists the
// sub-schemas of each attribute. d must have a member.
inline std::uint32_t rarestmember(const flatinput& in, const keyedlists& byschema,
                                  std::uint32_t d) {
  std::uint32_t pick = 0;
  std::size_t fewest = std::numeric_limits<std::size_t>::max();
  for (auto side : {in.left(d), in.right(d)})
    for (std::uint32_t a : side)
      if (byschema[a].size() < fewest) fewest = byschema[a].size(), pick = a;
  return pick;
}

// Both sets of d lie inside sub-schema r; `byschema` lists the sub-schemas
// of each attribute in ascending order.
inline bool depinschema(const flatinput& in, const keyedlists& byschema, std::uint32_t d,
                        std::uint32_t r) {
  for (auto side : {in.left(d), in.right(d)})
    for (std::uint32_t a : side)
      if (!std::binary_search(byschema[a].begin(), byschema[a].end(), r)) return false;
  return true;
}

// Left sets up to this size are scanned rather than marked.
inline constexpr std::size_t kScanLeft = 16;

// Returns test(inleft), with inleft(b) telling whether the left set of d
// holds b. A longer left set is marked in marks(), which gives the stamps to
// use (made at its first call, if the caller wishes).
template <class Marks, class Test>
auto withleftset(const flatinput& in, std::uint32_t d, Marks marks, Test test) {
  auto left = in.left(d);
  if (left.size() <= kScanLeft)
    return test(
        [&](std::uint32_t b) { return std::find(left.begin(), left.end(), b) != left.end(); });
  stamps& m = marks();
  m.next();
  for (std::uint32_t a : left) m.set(a);
  return test([&](std::uint32_t b) { return m.has(b); });
}

// The right set of d lies inside its left set. A set holds no id twice, so
// such a right set is no larger. `marks` as in withleftset.
template <class Marks>
bool rightinleft(const flatinput& in, std::uint32_t d, Marks marks) {
  const auto right = in.right(d);
  if (right.size() > in.left(d).size()) return false;
  return withleftset(in, d, marks,
                     [&](auto inleft) { return std::all_of(right.begin(), right.end(), inleft); });
}

// The number of distinct members of d. `marks` as in withleftset.
template <class Marks>
std::size_t depmembers(const flatinput& in, std::uint32_t d, Marks marks) {
  const auto right = in.right(d);
  return in.left(d).size() + withleftset(in, d, marks, [&](auto inleft) {
           return static_cast<std::size_t>(std::count_if(
               right.begin(), right.end(), [&](std::uint32_t b) { return !inleft(b); }));
         });
}

#endif  // DEPKEEPER_DEPSETS_H_
