/*
 * Tests the search for shortest chains on hand-made graphs with known lengths, at the exact limits
 * of budget and length, and on random graphs against a plain breadth-first search. Dependencies
 * written in letters are turned into the flat input and the two mark arrays that insidepaths is
 * built from, and find is then queried. A right length does not prove a chain whole, so the table
 * and random tests also replay each chain found, link by link, on the same graph.
 */
#include "insidepaths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <vector>

namespace {

using u32 = std::uint32_t;

// A dependency over the attributes a, b, c, ... named by letters.
struct letterdep {
  std::string left, right;
  bool inside = true;
};

struct graph {
  flatinput in;
  std::vector<std::uint8_t> eu;
  std::vector<u32> insideof;
};

// Letters become attribute numbers from 'a' = 0, so every letter used must lie below `nattrs`.
// `eu` is taken as given, not derived from the dependencies.
graph build(u32 nattrs, const std::vector<letterdep>& deps, const std::string& eu = "") {
  graph g;
  g.in.nattrs = nattrs;
  for (const letterdep& d : deps) {
    // The left side is closed before the right, and one insideof entry follows each pair, so a
    // dependency has the same index in `deps`, `in` and `insideof`.
    for (const std::string* side : {&d.left, &d.right}) {
      for (char c : *side) g.in.ids.push_back(static_cast<u32>(c - 'a'));
      g.in.closeset();
    }
    // Which sub-schema it is does not matter here: the search only compares the entry with kNone.
    g.insideof.push_back(d.inside ? 0 : insidepaths::kNone);
  }
  g.eu.assign(nattrs, 0);
  for (char c : eu) g.eu[static_cast<u32>(c - 'a')] = 1;
  return g;
}

// The number of links of a shortest chain from `from` to `to`, by a plain
// breadth-first search over every dependency that makes a link, or -1.
int shortest(const graph& g, const std::vector<u32>& from, u32 to) {
  // -1 marks an attribute not reached yet, and is also the answer when `to` never is.
  std::vector<int> dist(g.in.nattrs, -1);
  std::deque<u32> queue;
  for (u32 a : from) {
    dist[a] = 0;
    queue.push_back(a);
  }
  while (!queue.empty()) {
    const u32 a = queue.front();
    queue.pop_front();
    for (u32 e = 0; e < g.in.ndeps(); ++e) {
      if (g.insideof[e] == insidepaths::kNone) continue;
      int outside = 0;
      bool has = false;
      for (u32 x : g.in.left(e)) {
        outside += !g.eu[x];
        has = has || (x == a && !g.eu[x]);
      }
      // Just one left member may lie outside eu, and it must be `a`. With "be" on the left, b
      // makes a link when e is in eu (outside = 1), but not when it isn't (outside = 2).
      if (outside != 1 || !has) continue;
      for (u32 v : g.in.right(e)) {
        if (g.eu[v] || dist[v] >= 0) continue;
        dist[v] = dist[a] + 1;
        queue.push_back(v);
      }
    }
  }
  return dist[to];
}

// Each link is a real one, each rests on the start or an attribute an
// earlier link gave, and the last gives `to`.
void expectchain(const graph& g, const std::vector<u32>& from, u32 to,
                 const std::vector<insidepaths::link>& chain) {
  // z holds what is known so far; it grows only after a link is checked, so links out of order
  // fail.
  std::vector<bool> z(g.in.nattrs, false);
  for (u32 a : from) z[a] = true;
  for (const insidepaths::link& l : chain) {
    // Stops here on a bad number, since it indexes insideof next.
    ASSERT_LT(l.dep, g.in.ndeps());
    EXPECT_NE(g.insideof[l.dep], insidepaths::kNone);
    EXPECT_TRUE(z[l.from]);
    auto left = g.in.left(l.dep);
    auto right = g.in.right(l.dep);
    EXPECT_NE(std::find(left.begin(), left.end(), l.from), left.end());
    EXPECT_NE(std::find(right.begin(), right.end(), l.to), right.end());
    for (u32 x : left) EXPECT_TRUE(x == l.from || g.eu[x]);
    z[l.to] = true;
  }
  ASSERT_FALSE(chain.empty());
  EXPECT_EQ(chain.back().to, to);
}

TEST(InsidePaths, FindsAShortestChainOrNone) {
  struct row {
    const char* name;
    std::vector<letterdep> deps;
    std::string eu, from;
    char to;
    int links;  // -1: none
  };
  const std::vector<row> rows = {
      {"one link", {{"a", "b"}}, "", "a", 'b', 1},
      {"a chain and a shortcut", {{"a", "b"}, {"b", "c"}, {"c", "d"}, {"a", "c"}}, "", "a", 'd', 2},
      {"against the links", {{"a", "b"}, {"b", "c"}}, "", "c", 'a', -1},
      {"not inside", {{"a", "b"}, {"b", "c", false}}, "", "a", 'c', -1},
      {"two left members", {{"a", "b"}, {"b", "c"}, {"be", "d"}}, "", "a", 'd', -1},
      {"a left member in closure of the empty set", {{"a", "b"}, {"be", "d"}}, "e", "a", 'd', 2},
      {"a right set of two", {{"a", "bc"}, {"c", "d"}}, "", "a", 'd', 2},
      {"from either of two", {{"a", "b"}, {"b", "c"}, {"e", "c"}}, "", "ae", 'c', 1},
      {"a cycle", {{"a", "b"}, {"b", "c"}, {"c", "a"}, {"c", "d"}}, "", "b", 'd', 2},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const graph g = build(6, r.deps, r.eu);
    std::vector<u32> from;
    for (char c : r.from) from.push_back(static_cast<u32>(c - 'a'));
    const u32 to = static_cast<u32>(r.to - 'a');
    insidepaths paths(g.in, g.eu, g.insideof);
    std::vector<insidepaths::link> chain;
    std::size_t budget = 1000;
    ASSERT_EQ(paths.find(from, to, 1000, budget, chain), r.links >= 0);
    // A failed find must leave the chain empty, hence 0 for -1.
    EXPECT_EQ(static_cast<int>(chain.size()), std::max(r.links, 0));
    if (r.links > 0) expectchain(g, from, to, chain);
  }
}

TEST(InsidePaths, StopsAtTheBudgetOrTheLength) {
  const graph g = build(6, {{"a", "b"}, {"b", "c"}, {"c", "d"}, {"d", "e"}, {"e", "f"}});
  insidepaths paths(g.in, g.eu, g.insideof);
  // A link already in the chain shows that find appends on success and leaves the chain alone on
  // failure.
  std::vector<insidepaths::link> chain(1, {0, 0, 1});
  // Each level here holds one attribute, and on a tie the forward side widens, so each round reads
  // one link: three reads reach d and the budget is spent.
  std::size_t budget = 3;
  EXPECT_FALSE(paths.find(std::vector<u32>{0}, 5, 10, budget, chain));
  EXPECT_EQ(budget, 0u);
  budget = 100;
  // Four rounds reach e, one link short of f, though budget remains.
  EXPECT_FALSE(paths.find(std::vector<u32>{0}, 5, 4, budget, chain));
  EXPECT_EQ(chain.size(), 1u);
  // Exactly enough: the fifth read meets f and leaves 0, and five links join the one already
  // there.
  budget = 5;
  EXPECT_TRUE(paths.find(std::vector<u32>{0}, 5, 5, budget, chain));
  EXPECT_EQ(budget, 0u);
  EXPECT_EQ(chain.size(), 6u);
}

// Random graphs, cycles and all, against the plain search: every chain is
// whole and as short as any, and none is missed.
TEST(InsidePaths, RandomGraphsAgreeWithAPlainSearch) {
  std::mt19937 rng(7);
  constexpr u32 kAttrs = 24;
  // Gives 0 to n - 1; n must not be 0, as n - 1 would wrap.
  auto pick = [&](u32 n) { return std::uniform_int_distribution<u32>(0, n - 1)(rng); };
  for (int round = 0; round < 40; ++round) {
    std::vector<letterdep> deps;
    for (u32 k = 0, n = 10 + pick(40); k < n; ++k) {
      letterdep d{std::string(1, static_cast<char>('a' + pick(kAttrs))),
                  std::string(1, static_cast<char>('a' + pick(kAttrs))), pick(5) != 0};
      if (pick(4) == 0) d.left += static_cast<char>('a' + pick(kAttrs));
      if (pick(4) == 0) d.right += static_cast<char>('a' + pick(kAttrs));
      // A letter drawn twice is kept once: links counts left entries, so a doubled one would pass
      // for two members and make no link.
      if (d.left.size() == 2 && d.left[0] == d.left[1]) d.left.pop_back();
      if (d.right.size() == 2 && d.right[0] == d.right[1]) d.right.pop_back();
      deps.push_back(d);
    }
    // x is attribute 23, the last of the 24, so odd rounds also cover left sides with a member in
    // eu.
    const graph g = build(kAttrs, deps, round % 2 ? "x" : "");
    // One object serves all pairs of the round, so marks left by an earlier find must not leak
    // into a later one.
    insidepaths paths(g.in, g.eu, g.insideof);
    for (u32 s = 0; s < kAttrs; ++s) {
      for (u32 t = 0; t < kAttrs; ++t) {
        // find requires that `to` is not in `from` and that neither is in eu.
        if (s == t || g.eu[s] || g.eu[t]) continue;
        SCOPED_TRACE(testing::Message() << "round " << round << ", " << s << " to " << t);
        const std::vector<u32> from{s};
        std::vector<insidepaths::link> chain;
        std::size_t budget = ~std::size_t{0};
        const int want = shortest(g, from, t);
        // A shortest chain repeats no attribute, so it has at most 23 links and the limit of 24
        // never cuts one off.
        ASSERT_EQ(paths.find(from, t, kAttrs, budget, chain), want >= 0);
        if (want < 0) continue;
        EXPECT_EQ(static_cast<int>(chain.size()), want);
        expectchain(g, from, t, chain);
      }
    }
  }
}

}  // namespace
