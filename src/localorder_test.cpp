/*
 * Checks localorder in two ways: random inputs must come back as the same sets under new ids, and
 * a shuffled ring must come back with neighbours under nearby ids. make builds a flatinput from
 * plain vectors, and local derives the attribute-to-sub-schema lists from it and runs localorder.
 * The result is judged by translating it back: oldids inverts newid, and back rewrites a
 * renumbered set in the given ids so that it can be compared with the input.
 */
#include "localorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "idlists.h"

namespace {

using u32 = std::uint32_t;
using set = std::vector<u32>;

// `sides` holds two sets per dependency, left then right, so its size must be even. Sets are found
// by position alone, sub-schemas first: with 3 sub-schemas, dependency 1 has its left side in set
// 5 and its right side in set 6.
flatinput make(u32 nattrs, const std::vector<set>& schemas, const std::vector<set>& sides) {
  flatinput in;
  in.nattrs = nattrs;
  in.nschemas = static_cast<u32>(schemas.size());
  for (const auto* list : {&schemas, &sides})
    for (const set& s : *list) {
      in.ids.insert(in.ids.end(), s.begin(), s.end());
      in.closeset();
    }
  return in;
}

localinput local(const flatinput& in, const std::vector<std::uint8_t>& keep) {
  keyedlists byschema = makelists(in.nattrs, [&](auto emit) {
    for (u32 r = 0; r < in.nschemas; ++r)
      for (u32 a : in.schema(r)) emit(a, r);
  });
  return localorder(in, byschema, keep);
}

// The attribute of the given input that each new id stands for.
std::vector<u32> oldids(const localinput& l) {
  // A new id that no attribute maps to stays kNoId here, which the first test looks for; at()
  // throws on an id outside 0 .. nattrs - 1.
  std::vector<u32> attr(l.in.nattrs, kNoId);
  for (u32 a = 0; a < l.newid.size(); ++a)
    if (l.newid[a] != kNoId) attr.at(l.newid[a]) = a;
  return attr;
}

set back(const std::vector<u32>& attr, std::span<const u32> s) {
  set out;
  for (u32 a : s) out.push_back(attr.at(a));
  return out;
}

// Random inputs with chains longer than the numbers one walker takes at a
// time, more sub-schemas than walkers, empty sets and attributes that only
// dependencies hold, some of those dependencies left out.
TEST(LocalOrderTest, SameSetsUnderNewIds) {
  std::mt19937 rng(20261216);
  auto pick = [&](u32 k) { return std::uniform_int_distribution<u32>(0, k - 1)(rng); };
  for (int round = 0; round < 300; ++round) {
    // Every third round is large enough to fill several chunks of 64 numbers; the small rounds
    // reach the edge cases, such as no sub-schemas or no dependencies.
    const u32 nattrs = 1 + pick(round % 3 == 0 ? 600 : 12);
    std::vector<set> schemas(pick(round % 3 == 0 ? 400 : 6)), sides(2 * pick(30));
    for (set& s : schemas)
      for (u32 i = 0, n = pick(4); i < n; ++i) s.push_back((pick(nattrs)));
    for (set& s : sides)
      for (u32 i = 0, n = pick(3); i < n; ++i) s.push_back(pick(nattrs));
    for (auto* list : {&schemas, &sides})
      for (set& s : *list) {
        // unique drops only adjacent repeats, hence the sort; the shuffle then makes the member
        // order arbitrary, so the comparisons below also show that it is kept.
        std::sort(s.begin(), s.end());
        s.erase(std::unique(s.begin(), s.end()), s.end());
        std::shuffle(s.begin(), s.end(), rng);
      }
    const flatinput in = make(nattrs, schemas, sides);
    std::vector<std::uint8_t> keep(in.ndeps());
    for (auto& k : keep) k = pick(4) != 0;
    SCOPED_TRACE("round " + std::to_string(round));

    const localinput l = local(in, keep);
    // The attributes of the kept sets, each under one new id.
    std::vector<std::uint8_t> held(nattrs, 0);
    for (u32 r = 0; r < in.nschemas; ++r)
      for (u32 a : in.schema(r)) held[a] = 1;
    for (u32 d = 0; d < in.ndeps(); ++d)
      if (keep[d])
        for (auto side : {in.left(d), in.right(d)})
          for (u32 a : side) held[a] = 1;
    ASSERT_EQ(l.in.nattrs, std::count(held.begin(), held.end(), 1));
    ASSERT_EQ(l.newid.size(), in.nattrs);
    for (u32 a = 0; a < in.nattrs; ++a) ASSERT_EQ(l.newid[a] != kNoId, held[a] != 0);
    const std::vector<u32> attr = oldids(l);
    // nattrs equals the number of held attributes, so two of them sharing a new id would leave
    // another id unfilled, seen here as kNoId.
    std::vector<u32> seen = attr;
    std::sort(seen.begin(), seen.end());
    ASSERT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
    ASSERT_EQ(std::count(seen.begin(), seen.end(), kNoId), 0);

    // The same sub-schemas in another order; the kept dependencies, each once.
    ASSERT_EQ(l.in.nschemas, in.nschemas);
    std::vector<set> before, after;
    for (u32 r = 0; r < in.nschemas; ++r) {
      before.push_back(set(in.schema(r).begin(), in.schema(r).end()));
      after.push_back(back(attr, l.in.schema(r)));
    }
    // Only the order of the sub-schemas is free: the lists are sorted, but not the members within
    // each set, and repeated sub-schemas must come back as often as given.
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before);
    ASSERT_EQ(l.in.ndeps(), l.dep.size());
    std::vector<u32> deps(l.dep.begin(), l.dep.end()), kept;
    std::sort(deps.begin(), deps.end());
    for (u32 d = 0; d < in.ndeps(); ++d)
      if (keep[d]) kept.push_back(d);
    EXPECT_EQ(deps, kept);
    for (u32 j = 0; j < l.dep.size(); ++j) {
      const u32 d = l.dep[j];
      EXPECT_EQ(back(attr, l.in.left(j)), set(in.left(d).begin(), in.left(d).end()));
      EXPECT_EQ(back(attr, l.in.right(j)), set(in.right(d).begin(), in.right(d).end()));
    }
  }
}

// A ring of sub-schemas {ai, ai+1} in shuffled lines under shuffled ids
// comes out with neighbours under nearby ids, neighbouring sub-schemas
// nearby, and each dependency ai -> ai+1 near the id of ai.
TEST(LocalOrderTest, ShuffledRingComesOutLocal) {
  const u32 n = 5000;
  std::mt19937 rng(7);
  std::vector<u32> name(n);
  for (u32 i = 0; i < n; ++i) name[i] = i;
  std::shuffle(name.begin(), name.end(), rng);
  std::vector<set> schemas, sides;
  for (u32 i = 0; i < n; ++i) {
    schemas.push_back({name[i], name[(i + 1) % n]});
    sides.push_back({name[i]});
    sides.push_back({name[(i + 1) % n]});
  }
  std::shuffle(schemas.begin(), schemas.end(), rng);
  const flatinput in = make(n, schemas, sides);
  const localinput l = local(in, std::vector<std::uint8_t>(n, 1));
  // Subtracts the smaller id from the larger, as unsigned values would wrap: 12 and 19 are near,
  // 12 and 20 are not.
  auto near = [](u32 a, u32 b) { return (a > b ? a - b : b - a) < 8; };
  u32 close = 0, closeschemas = 0, closedeps = 0;
  std::vector<std::vector<u32>> holding(n);
  for (u32 r = 0; r < n; ++r) {
    close += near(l.in.schema(r)[0], l.in.schema(r)[1]);
    for (u32 a : l.in.schema(r)) holding[a].push_back(r);
  }
  // Each attribute of the ring lies in exactly two sub-schemas, so both entries exist.
  for (const auto& rs : holding) closeschemas += near(rs[0], rs[1]);
  // Each attribute is the left side of one dependency, so in order of left ids dependency j should
  // have a left id close to j.
  for (u32 j = 0; j < n; ++j) closedeps += near(l.in.left(j)[0], j);
  // More than 4500 of 5000 must be near; the rest leaves room for jumps where a walker starts a
  // new chunk or meets another's stretch.
  EXPECT_GT(close, n * 9 / 10);
  EXPECT_GT(closeschemas, n * 9 / 10);
  EXPECT_GT(closedeps, n * 9 / 10);
}

}  // namespace
