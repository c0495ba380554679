/*
 * Checks closures and preservation verdicts against answers written out in tables. The table rows
 * also go through the reference versions, so an expectation that disagrees with either one fails.
 */
#include "deps.h"

#include <gtest/gtest.h>

#include "files.h"
#include "reference.h"

namespace {

TEST(ClosureTest, Examples) {
  struct row {
    std::string deps;  // dependency lines, one per line
    attrset start;
    attrset expected;
  };
  // With A,B->C and A->B, start {A} first gains B, which completes the left set {A, B} and gives
  // C. Without A->B the left set stays incomplete and the result is {A}.
  const row rows[] = {
      {"", {"A", "B"}, {"A", "B"}},
      {"", {}, {}},
      {"A->B\n", {}, {}},
      {"A->B\nB->C\nC->D\nD->A\n", {"D"}, {"A", "B", "C", "D"}},
      {"A->B\nB->C\n", {"A"}, {"A", "B", "C"}},
      {"B->C\nA->B\n", {"A"}, {"A", "B", "C"}},
      {"A->B\n", {"A", "X"}, {"A", "B", "X"}},
      {"->B\nB->C\n", {}, {"B", "C"}},
      {"A,B->C\nA->B\n", {"A"}, {"A", "B", "C"}},
      {"A,B->C\n", {"A"}, {"A"}},
      {"->\n", {"Q"}, {"Q"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.deps + "start " + fprintset(r.start));
    const input in = parseinput("X\n\n" + r.deps);
    // A copy from before both calls, to show that neither changes the dependencies.
    const input before = in;
    EXPECT_EQ(lezaras(in.deps, r.start), r.expected);
    EXPECT_EQ(reference::lezaras(in.deps, r.start), r.expected);
    for (std::size_t i = 0; i < in.deps.size(); ++i) {
      EXPECT_EQ(in.deps[i].left, before.deps[i].left);
      EXPECT_EQ(in.deps[i].right, before.deps[i].right);
    }
  }
}

TEST(PreservationTest, Examples) {
  struct row {
    std::string file;
    bool expected;
  };
  // In the ring over A,B and B,C and C,D, the dependency D->A holds: from {D} the sub-schemas add
  // C, then B, then A. In the street example, neither city nor street alone determines zip, so no
  // single sub-schema can add it.
  const row rows[] = {
      {"A,B\n", true},
      {"A,B\n\nA->B\n", true},
      {"A,B\nB,C\nC,D\n\nA->B\nB->C\nC->D\nD->A\n", true},
      {"A,B\nA,C\n\nA->B\nB->C\nA->C\n", false},
      {"A,C\nA,B\n\nA->C\nB->C\nA->B\n", false},
      {"X\n\nA,B->A\n", true},
      {"A\n\n->A\n", true},
      {"A\n\n->A,B\n", false},
      {"A,B\n\nA->C\n", false},
      {"street,zip\ncity,zip\n\ncity,street->zip\nzip->city\n", false},
      {"A,B,C\nC,D\n\nA->B\nB->C\nC->D\nA->D\n", true},
      // A->C follows only through B, which no sub-schema joins with C.
      {"A,B\nA,C\n\nA->B\nB->C\n", false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.file);
    const input in = parseinput(r.file);
    EXPECT_EQ(ispreserving(in.schemas, in.deps), r.expected);
    EXPECT_EQ(reference::ispreserving(in.schemas, in.deps), r.expected);
  }
}

TEST(PreservationTest, EmptyDecomposition) {
  const input in = parseinput("X\n\nA,B->A\n->\nA->B\n");
  // With no sub-schemas nothing can be added to a left set, so only dependencies whose right set
  // lies inside the left, here A,B->A and the empty one, are preserved.
  EXPECT_TRUE(ispreserving({}, {in.deps[0], in.deps[1]}));
  EXPECT_FALSE(ispreserving({}, in.deps));
  EXPECT_TRUE(ispreserving({}, {}));
}

}  // namespace
