#include "explaindescent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "explain.h"
#include "flatreader.h"

namespace {

using u32 = std::uint32_t;

// The first sub-schema that holds both sides of each dependency, or kNone.
std::vector<u32> insideof(const flatinput& in) {
  std::vector<u32> of(in.ndeps(), descentderivations::kNone);
  for (u32 d = 0; d < in.ndeps(); ++d) {
    for (u32 r = 0; r < in.nschemas && of[d] == descentderivations::kNone; ++r) {
      const auto s = in.schema(r);
      auto holds = [&](u32 a) { return std::find(s.begin(), s.end(), a) != s.end(); };
      if (std::all_of(in.left(d).begin(), in.left(d).end(), holds) &&
          std::all_of(in.right(d).begin(), in.right(d).end(), holds))
        of[d] = r;
    }
  }
  return of;
}

// A chain of n sub-schemas {c0, c1}, {c1, c2}, ... and its dependencies
// ci->ci+1, then `jumps`.
std::string chain(int n, const std::vector<std::string>& jumps) {
  std::string schemas, deps;
  for (int i = 0; i < n; ++i) {
    const std::string a = std::string("c").append(std::to_string(i));
    const std::string b = std::string("c").append(std::to_string(i + 1));
    schemas += a + "," + b + "\n";
    deps += a + "->" + b + "\n";
  }
  for (const std::string& j : jumps) deps += j + "\n";
  return schemas + "\n" + deps;
}

TEST(ExplainDescent, DerivesAlongTheWalkWithFewSteps) {
  struct row {
    std::string input;
    std::string derives;  // per dependency not inside: d when the walk derives it, else -
    std::string steps;    // of the last dependency: sub-schema:added ...
  };
  const row rows[] = {
      // Down a chain of blocks: each step adds the farthest member that the
      // sub-schema of an edge ahead holds with the member reached.
      {"a,b,c\nc,d,e\ne,f,g\n\na->b\nb->c\nc->d\nd->e\ne->f\nf->g\na->g\n", "d", "0:c 1:e 2:g"},
      // Up a ring, closed by the dependency derived: its left member's
      // closure holds the whole cycle.
      {"a,b\nb,c\nc,d\n\na->b\nb->c\nc->d\nd->a\n", "d", "2:c 1:b 0:a"},
      // Two left members, each with its own path; a right member in the left
      // set takes none.
      {"a,b\nb,c\nx,y\n\na->b\nb->c\nx->y\na,x->a,c,y\n", "d", "0:b 1:c 2:y"},
      // A second right member on the path of the first starts where Z is.
      {"a,b\nb,c\nc,d\n\na->b\nb->c\nc->d\na->b,d\n", "d", "0:b 1:c 2:d"},
      // Left sets of two close no cycle; a member reached only outside the
      // walk's tree, or by no edge, is left to the search; so are left sets
      // of five and empty ones.
      {"a,b\nb,c\nc,x\n\na->b\nb->c\nc->a\na,x->b\nc,x->a\n", "dd-", ""},
      {"a,b\nb,c\nx,b\n\na->b\nb->c\nx->b\nx->c\nx->a\n", "--", ""},
      {"a,b\nc,d\n\na->b\nc->d\na->d\na,b,c,e,f->d\n->e\n", "---", ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.input);
    nametable names;
    const flatinput in = parseflat(r.input, nullptr, &names);
    const std::vector<u32> inside = insideof(in);
    descentderivations descent(in, inside);
    std::string derives;
    u32 last = 0;
    for (u32 d = 0; d < in.ndeps(); ++d) {
      if (inside[d] != descentderivations::kNone) continue;
      const bool yes = descent.derives(in, d);
      derives += yes ? 'd' : '-';
      if (yes) last = d;
    }
    EXPECT_EQ(derives, r.derives);
    if (r.steps.empty()) continue;
    std::vector<descentstep> steps;
    descent.derivation(in, last, steps);
    std::string got;
    for (const descentstep& s : steps)
      got.append(got.empty() ? "" : " ")
          .append(std::to_string(s.schema))
          .append(":")
          .append(names[s.adds]);
    EXPECT_EQ(got, r.steps);
  }
}

// Paths of more than kShortPath edges are taken only up the tree, while all
// of them together stay within the attributes (here 101), in the order
// asked; down the tree, a path of more than kFewSteps edges only when its
// derivation takes at most kFewSteps steps. Asked in any order, the long
// paths up the tree are left to the budget (?), and the rest is told alike.
TEST(ExplainDescent, LongPathsShareABudget) {
  const std::string input =
      chain(100, {"c70->c0", "c30->c0", "c66->c0", "c0->c100", "c0->c16", "c0->c17"});
  nametable names;
  const flatinput in = parseflat(input, nullptr, &names);
  ASSERT_EQ(in.nattrs, 101u);
  descentderivations descent(in, insideof(in)), anyorder(in, insideof(in));
  std::string derives, told(6, ' ');
  for (u32 d = 100; d < in.ndeps(); ++d) derives += descent.derives(in, d) ? 'd' : '-';
  EXPECT_EQ(derives, "dd--d-");
  for (u32 d = static_cast<u32>(in.ndeps()); d-- > 100;) {
    const std::optional<bool> answer = anyorder.derivesanyorder(in, d);
    told[d - 100] = !answer ? '?' : *answer ? 'd' : '-';
  }
  EXPECT_EQ(told, "?d?-d-");
}

// Lost when S, the left set and what lies below it, is Z: no sub-schema
// meeting S holds more of its closure, and S holds closure(∅) ∩ U.
TEST(ExplainDescent, ShowsLostWhereNoStepGrowsWhatLiesBelow) {
  struct row {
    std::string input;  // the last dependency is asked
    std::size_t room;
    std::string reached, missing;  // empty when not shown lost
  };
  const row rows[] = {
      {"a,b\nb,c\nx\n\na->b\nb->c\na->x,c\n", 100, "a b c", "x"},
      // closure(S) holds y beyond x, the right member outside S: the two
      // passes over the dependencies cannot tell, and S is closed.
      {"a,b\nb,c\nx\ny\n\na->b\nb->c\nx->y\na->x,c\n", 100, "a b c", "x"},
      // d joins closure(S) and a sub-schema that meets S: a step adds it.
      {"a,b\nb,c,d\nx\n\na->b\nb->c\nb,c->d\na->d,x\n", 100, "", ""},
      // e lies in closure(∅) and in a sub-schema: the first step adds it.
      {"a,b\ne,f\nx\n\na->b\n->e\na->x\n", 100, "", ""},
      // Not within the room given.
      {"a,b\nb,c\nx\n\na->b\nb->c\na->x,c\n", 2, "", ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.input);
    nametable names;
    const flatinput in = parseflat(r.input, nullptr, &names);
    const keyedlists byschema = makelists(in.nattrs, [&](auto emit) {
      for (u32 k = 0; k < in.nschemas; ++k)
        for (u32 a : in.schema(k)) emit(a, k);
    });
    std::optional<fclosure> fc;
    descentderivations descent(in, insideof(in));
    const u32 d = static_cast<u32>(in.ndeps() - 1);
    std::size_t room = r.room;
    const bool lost = descent.loses(in, d, byschema, fc, room);
    EXPECT_EQ(lost, !r.reached.empty());
    if (!lost) continue;
    std::vector<u32> reached, missing;
    descent.witness(in, d, reached, missing);
    auto spelled = [&](std::vector<u32> ids) {
      std::vector<std::string_view> sorted;
      for (u32 a : ids) sorted.push_back(names[a]);
      std::sort(sorted.begin(), sorted.end());
      std::string out;
      for (std::string_view n : sorted) out.append(out.empty() ? "" : " ").append(n);
      return out;
    };
    EXPECT_EQ(spelled(reached), r.reached);
    EXPECT_EQ(spelled(missing), r.missing);
  }
}

// In an explanation searched in windows, the steps in a row on one large
// sub-schema, here along a chain of 59 edges on it, are one; every claim
// still holds (see the certificate tests).
TEST(ExplainDescent, StepsInARowOnOneSubSchemaAreOne) {
  std::string big, deps;
  for (int i = 0; i < 70; ++i) {
    big.append(i ? ",n" : "n").append(std::to_string(i));
    if (i > 0 && i < 60)
      deps.append("n")
          .append(std::to_string(i - 1))
          .append("->n")
          .append(std::to_string(i))
          .append("\n");
  }
  const std::string input = big + "\nn59,z\n\n" + deps + "n59->z\nn0->z\n";
  const explanation ex = explain(input, {}, handing::between, 2);
  const std::size_t d = ex.ndeps() - 1;
  ASSERT_EQ(ex.status(d), depstatus::derived);
  ASSERT_EQ(ex.nsteps(d), 2u);
  EXPECT_EQ(ex.step(d, 0).source, 0u);
  // Each step on it reaches kLookAhead edges up the chain: n11, n27, n43, n59.
  EXPECT_EQ(ex.step(d, 0).adds.size(), 4u);
  EXPECT_EQ(ex.step(d, 1).source, 1u);
}

}  // namespace
