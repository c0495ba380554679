/*
 * Checks the set operations and text form on small literal sets, with tables of rows where edge
 * cases matter. Besides results, the tests pin down which operand an operation changes and which
 * it leaves alone.
 */
#include "attrset.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(AttrsetTest, TextForm) {
  struct row {
    attrset set;
    std::string text;
  };
  // The empty set and the set holding only the empty name both print as "", so the text does not
  // tell them apart. The bytes c3 a9 come after z because bytes compare as unsigned.
  const row rows[] = {
      {{}, ""},
      {{""}, ""},
      {{"", "x"}, ",x"},
      {{"B", "a", "AB", "A"}, "A,AB,B,a"},
      {{"\xc3\xa9", "z", "Z"}, "Z,z,\xc3\xa9"},
      {{" B", "A"}, " B,A"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(fprintset(r.set), r.text);
  }
}

TEST(AttrsetTest, PrintWritesTextFormAndRecords) {
  std::ostringstream set_out;
  printset({"b", "a"}, set_out);
  EXPECT_EQ(set_out.str(), "a,b");

  std::ostringstream list_out;
  // An empty side still leaves its arrow in place, as in "->D" and "E->".
  print({{{"A", "B"}, {"C"}}, {{}, {"D"}}, {{"E"}, {}}}, list_out);
  EXPECT_EQ(list_out.str(), "A,B->C\n->D\nE->\n");
}

TEST(AttrsetTest, EqualityAndSubset) {
  struct row {
    attrset a, b;
    bool equal, subset;
  };
  const row rows[] = {
      {{}, {}, true, true},
      {{}, {"A"}, false, true},
      {{"A"}, {}, false, false},
      {{"A"}, {"A", "B"}, false, true},
      {{"A", "C"}, {"A", "B"}, false, false},
      {{"A", "B"}, {"A", "B"}, true, true},
      {{"A"}, {"a"}, false, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(fprintset(r.a) + " | " + fprintset(r.b));
    EXPECT_EQ(isequal(r.a, r.b), r.equal);
    // part writes into its first operand and the row is const, so it gets a copy.
    attrset scratch = r.a;
    EXPECT_EQ(part(scratch, r.b), r.subset);
    // part leaves its first operand holding the union.
    attrset both = r.a;
    both.insert(r.b.begin(), r.b.end());
    EXPECT_EQ(scratch, both);
  }
}

TEST(AttrsetTest, InPlaceOperationsReturnTheirFirstOperand) {
  attrset a = {"A", "B"};
  const attrset b = {"B", "C"};
  EXPECT_EQ(&unio(a, b), &a);
  EXPECT_EQ(a, (attrset{"A", "B", "C"}));
  EXPECT_EQ(&kul(a, b), &a);
  EXPECT_EQ(a, (attrset{"A"}));
  // Passing one set as both operands takes the early branch of kul, which empties it.
  EXPECT_EQ(&kul(a, a), &a);
  EXPECT_TRUE(a.empty());
}

TEST(AttrsetTest, IntersectionIsANewSet) {
  // The empty name is an ordinary member and must survive the intersection.
  const attrset a = {"A", "B", ""};
  const attrset b = {"B", "C", ""};
  EXPECT_EQ(metsz(a, b), (attrset{"", "B"}));
  EXPECT_TRUE(metsz(a, {}).empty());
  EXPECT_TRUE(metsz({}, b).empty());
  EXPECT_EQ(a, (attrset{"A", "B", ""}));
  EXPECT_EQ(b, (attrset{"B", "C", ""}));
}

}  // namespace
