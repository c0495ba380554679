#include "workloads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "certificate.h"
#include "closure.h"
#include "engine.h"
#include "explain.h"
#include "files.h"
#include "flatreader.h"
#include "reference.h"
#include "testsupport.h"

namespace {

// Every family, small enough for the pass-by-pass version, gives its report
// byte for byte; the engine alone, from its smallest budget on, its verdict.
TEST(WorkloadsTest, SmallFamiliesMatchReference) {
  for (std::string_view family : families()) {
    // The pass-by-pass version takes seconds on a ring of 40 already.
    for (std::size_t n : {2, 3, 7, 24}) {
      // These two hold 41 attributes or more whatever n.
      if ((family == "derived" || family == "lost") && n > 2) continue;
      for (std::uint32_t seed : {1u, 2u}) {
        std::string text = workload(family, n, seed);
        SCOPED_TRACE(std::string(family) + " " + std::to_string(n) + " " + std::to_string(seed));
        ASSERT_FALSE(text.empty());
        std::string want = reference::report(text);
        EXPECT_EQ(reporttext(text).text, want);
        EXPECT_EQ(reporttext(text, {.splitfrom = 0, .stretch = 64}).text, want);
        bool preserved = !want.ends_with("nem fuggosegorzo\n");
        flatinput flat = parseflat(text);
        EXPECT_EQ(flatpreserving(flat, 1), preserved);
      }
    }
  }
}

// The explanation of every family, at sizes its search orders and shortcuts
// meet, holds under the independent check, also searched in small windows.
TEST(WorkloadsTest, ExplanationsOfSmallFamiliesHold) {
  for (std::string_view family : families()) {
    for (std::size_t n : {3, 7, 24}) {
      if ((family == "derived" || family == "lost") && n > 3) continue;
      std::string text = workload(family, n, 3);
      SCOPED_TRACE(std::string(family) + " " + std::to_string(n));
      EXPECT_EQ(checkcertificate(parseinput(text), explain(text)), "");
      EXPECT_EQ(checkcertificate(parseinput(text), explain(text, {}, handing::between, 4)), "");
    }
  }
}

// Replays each derivation of `ex` on its own input with the fast closure,
// for inputs too large for the independent check: each sub-schema step adds
// only members of closure(Z ∩ R) ∩ R that Z lacks, each cited dependency is
// earlier, holds and has its left set in Z, and the right set is reached.
// Returns the first dependency that fails, or -1.
long firstwrongderivation(const explanation& ex) {
  const flatinput& in = ex.input();
  for (std::size_t d = 0; d < ex.ndeps(); ++d) {
    if (ex.status(d) != depstatus::derived) continue;
    std::vector<bool> z(in.nattrs, false), given(in.nattrs, false);
    for (std::uint32_t a : in.left(d)) z[a] = true;
    for (std::size_t k = 0; k < ex.nsteps(d); ++k) {
      const derivstep s = ex.step(d, k);
      std::fill(given.begin(), given.end(), false);
      if (s.by == derivstep::kind::schema) {
        std::vector<std::uint32_t> start;
        for (std::uint32_t a : in.schema(s.source))
          if (z[a]) start.push_back(a);
        std::vector<bool> closed(in.nattrs, false);
        for (std::uint32_t a : flatclosure(in, start)) closed[a] = true;
        for (std::uint32_t a : in.schema(s.source)) given[a] = closed[a];
      } else {
        const depstatus cited = s.source < d ? ex.status(s.source) : depstatus::lost;
        if (cited != depstatus::derived && cited != depstatus::inside) return static_cast<long>(d);
        for (std::uint32_t a : in.left(s.source))
          if (!z[a]) return static_cast<long>(d);
        for (std::uint32_t a : in.right(s.source)) given[a] = true;
      }
      for (std::uint32_t a : s.adds) {
        if (z[a] || !given[a]) return static_cast<long>(d);
        z[a] = true;
      }
    }
    for (std::uint32_t a : in.right(d))
      if (!z[a]) return static_cast<long>(d);
  }
  return -1;
}

// Searches that spread over many attributes take chains of inside
// dependencies found from both ends. In randgraph each derivation is then no
// longer than the walk that made its dependency, at most 30 steps, where a
// search that grows Z outward took 39 at 3000 and 138 at 10^5; in derived,
// one step per four attributes, as its blocks overlap, also where the walk
// along the inside dependencies derives them in windows.
TEST(WorkloadsTest, ChainsFromBothEndsStayShort) {
  struct row {
    std::string_view family;
    std::size_t n, moststeps, window;
  };
  for (const row& r : {row{"randgraph", 3000, 30, kExplainWindow},
                       row{"derived", 1000, 10, kExplainWindow}, row{"derived", 1000, 10, 100}}) {
    SCOPED_TRACE(std::string(r.family) + " " + std::to_string(r.window));
    const explanation ex = explain(workload(r.family, r.n, 3), {}, handing::between, r.window);
    EXPECT_EQ(firstwrongderivation(ex), -1);
    std::size_t derived = 0;
    for (std::size_t d = 0; d < ex.ndeps(); ++d) {
      if (ex.status(d) != depstatus::derived) continue;
      ++derived;
      EXPECT_LE(ex.nsteps(d), r.moststeps) << d;
    }
    EXPECT_GT(derived, r.n / 10);
  }
}

// Every family at a size where searches spread far enough to look for
// chains, in input order and in windows, where the walk along the inside
// dependencies gives derivations of its own: each derivation replays. Those
// whose derivations walk long chains by their form are left out; the replay
// would take minutes.
TEST(WorkloadsTest, DerivationsOfLargerFamiliesReplay) {
  for (std::string_view family : families()) {
    if (family.starts_with("chain") || family == "longchains" || family == "fanchain") continue;
    SCOPED_TRACE(family);
    const std::string text = workload(family, 2000, 5);
    EXPECT_EQ(firstwrongderivation(explain(text)), -1);
    EXPECT_EQ(firstwrongderivation(explain(text, {}, handing::between, 256)), -1);
  }
}

TEST(WorkloadsTest, UnknownFamilyIsEmpty) { EXPECT_TRUE(workload("nosuch", 10).empty()); }

}  // namespace
