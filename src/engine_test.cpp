#include "engine.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "deps.h"
#include "files.h"
#include "reference.h"
#include "testsupport.h"

namespace {

bool preserving(const std::string& text) {
  input in = parseinput(text);
  return ispreserving(in.schemas, in.deps);
}

// Cases where a shortcut of the engine decides or could go wrong.
TEST(EngineTest, FixedCases) {
  struct row {
    std::string text;
    bool expected;
  };
  std::string ring12 =
      "A0,A1\nA1,A2\nA2,A3\nA3,A4\nA4,A5\nA5,A6\nA6,A7\nA7,A8\nA8,A9\nA9,A10\n"
      "A10,A11\n\nA11->A0\nA0->A1\nA1->A2\nA2->A3\nA3->A4\nA4->A5\nA5->A6\n"
      "A6->A7\nA7->A8\nA8->A9\nA9->A10\nA10->A11\n";
  const row rows[] = {
      // Embedded in one sub-schema, or right set inside the left set.
      {"A,B,C\n\nA,B->C\n", true},
      {"X\n\nA,B->A\n", true},
      {"A,B\nC\n\nA->C\nA->B\n", false},
      // Early stop: C is reached before the search could grow any further.
      {"A,B\nB,C\nC,D\nD,E\n\nA->B\nB->C\nC->D\nD->E\nA->C\n", true},
      // The closing dependency needs the whole chain backwards, one sub-schema
      // after the other, and every closure shares one component.
      {ring12, true},
      {"A,B\nB,C\nD,E\nE,F\n\nA->B\nB->C\nC->D\nD->E\nE->F\nF->A\n", false},
      // A chain that needs a left set of two names gathered from two steps.
      {"A,B\nA,C\nB,C,D\n\nA->B\nA->C\nB,C->D\nA->D\n", true},
      {"A,B\nA,C\nB,D\nC,D\n\nA->B\nA->C\nB,C->D\nA->D\n", false},
      // closure(∅) ∩ R joins Z also for a sub-schema R that Z does not meet.
      {"X\nB,C\n\n->B\nX->B\n", true},
      {"X\nC\n\n->B\nX->B\n", false},
      {"A,B\nB,C\n\n->A\nA,B->C\nB->C\n", true},
      {"A,C\nB,C\n\nA->B\n->A\nB->C\nC->B\n", true},
      {"A\nB\n\n->\n->C\n", false},
      {",\nA,\n\n,A->B\n->\n", false},
      // Repeated dependencies, and dependencies that hold only through others.
      {"A,B\nB,C\n\nA->C\nA->B\nB->C\nA->C\n", true},
      {"A,B\nB,C\nC,A\n\nA->B\nB->C\nC->A\nB->A\nC->B\nA->C\n", true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(preserving(r.text), r.expected);
    EXPECT_EQ(reporttext(r.text).text, reference::report(r.text));
  }
}

// A chain a0 .. an+1 in sub-schemas {ai, ai+1}, with ai -> ai+1 inside them
// and ai -> ai+2, each of which needs a search along the chain.
std::string chain(int n) {
  std::string schemas, deps;
  auto name = [](int i) { return std::string("a").append(std::to_string(i)); };
  for (int i = 0; i <= n; ++i) {
    schemas.append(name(i)).append(",").append(name(i + 1)).append("\n");
    deps.append(name(i)).append("->").append(name(i + 1)).append("\n");
    if (i < n) deps.append(name(i)).append("->").append(name(i + 2)).append("\n");
  }
  return schemas + "z\n\n" + deps;
}

// More searches than the engine's 16-bit visit marks count before they wrap.
TEST(EngineTest, ManySearches) {
  EXPECT_EQ(reporttext(chain(12)).text, reference::report(chain(12)));
  EXPECT_EQ(reporttext(chain(12) + "a0->z\n").text, reference::report(chain(12) + "a0->z\n"));
  EXPECT_TRUE(preserving(chain(70000)));
  EXPECT_FALSE(preserving(chain(70000) + "a0->z\n"));
}

// Many repeats of dependencies that need a search, and of one that is lost.
TEST(EngineTest, RepeatedSearches) {
  std::string text = "A,B\nB,C\nC,D\nE\n\nA->B\nB->C\nC->D\n";
  for (int i = 0; i < 50000; ++i) text += i % 2 ? "A->D\n" : "B->D\n";
  EXPECT_TRUE(preserving(text));
  EXPECT_FALSE(preserving(text + "A->E\nA->E\n"));
}

TEST(EngineTest, EmptyDecomposition) {
  for (std::string deps : {"A,B->A\n->\n", "A->B\n", "->A\n"}) {
    SCOPED_TRACE(deps);
    input in = parseinput("X\n\n" + deps);
    in.schemas.clear();
    EXPECT_EQ(ispreserving(in.schemas, in.deps), reference::ispreserving(in.schemas, in.deps));
  }
}

// Compares whole reports, and closures of random start sets, with the
// straightforward versions on many small generated inputs.
TEST(EngineTest, MatchesReferenceOnGeneratedInputs) {
  std::mt19937 rng(20261215);
  int preserved = 0, lost = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string text = round % 4 == 3 ? looseinput(rng) : structuredinput(rng);
    SCOPED_TRACE("input:\n" + text);
    std::string want = reference::report(text);
    ASSERT_EQ(reporttext(text, {}, 1 + round % 7).text, want);
    (want.ends_with("nem fuggosegorzo\n") ? lost : preserved) += 1;

    input in = parseinput(text);
    attrset start;
    addnames(randomnames(rng, 3, 0), start);
    SCOPED_TRACE("start: " + fprintset(start));
    ASSERT_EQ(lezaras(in.deps, start), reference::lezaras(in.deps, start));
  }
  // Both verdicts must be well represented for the comparison to mean much.
  EXPECT_GT(preserved, 800);
  EXPECT_GT(lost, 800);
}

}  // namespace
