#include "files.h"

#include <gtest/gtest.h>

#include <sstream>

#include "lines.h"

namespace {

// A string literal with the NUL bytes inside it.
template <std::size_t N>
std::string bytes(const char (&literal)[N]) {
  return std::string(literal, N - 1);
}

// Each name in brackets, so that the empty name and the empty set differ.
std::string brackets(const attrset& set) {
  std::string text;
  for (const std::string& name : set) text += "[" + name + "]";
  return text;
}

// One line per sub-schema ("S " and its names) and per dependency ("D left->right").
std::string dump(const input& in) {
  std::string text;
  for (const attrset& schema : in.schemas) text += "S " + brackets(schema) + "\n";
  for (const f& rec : in.deps)
    text += "D " + brackets(rec.left) + "->" + brackets(rec.right) + "\n";
  return text;
}

TEST(ReaderTest, LayoutAndLineEnds) {
  struct row {
    std::string bytes;
    std::string expected;
  };
  const row rows[] = {
      {"", ""},
      {"\n\n\n", ""},
      {"\r\n", ""},
      {"A,B", "S [A][B]\n"},
      {"A,B\nC\n", "S [A][B]\nS [C]\n"},
      {"\n\nA\n\n\n\nB->C\n", "S [A]\nD [B]->[C]\n"},
      {"A\n\nB->C", "S [A]\nD [B]->[C]\n"},
      {"A\r\n\r\nB->C\r\n", "S [A]\nD [B]->[C]\n"},
      // A CR not directly before a LF is an ordinary byte.
      {"A\rB\n\nC->D\r", "S [A\rB]\nD [C]->[D\r]\n"},
      {"A\n\nC->D\r\x1a", "S [A]\nD [C]->[D\r]\n"},
      {"\r", "S [\r]\n"},
      // Ctrl-Z ends the input.
      {"A\n\nA->B\x1a\nC->D\n", "S [A]\nD [A]->[B]\n"},
      {"\x1a"
       "A\n",
       ""},
      {"A,B\x1a,C", "S [A][B]\n"},
      // The block is decided by position, not by content.
      {"A->B\nC\n", "S [A->B]\nS [C]\n"},
      {"A\nB->C\n\nD->E\n", "S [A]\nS [B->C]\nD [D]->[E]\n"},
      {"A\n\nB->C\n\nD->E\nF\n", "S [A]\nD [B]->[C]\n"},
      // Blanks are kept; a line of blanks is not empty.
      {"   \n\n ->B\n", "S [   ]\nD [ ]->[B]\n"},
      // NUL and bytes above 127 are ordinary.
      {bytes("A\0B\n\n\xff->\xc3\xa9\n"), bytes("S [A\0B]\nD [\xff]->[\xc3\xa9]\n")},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::PrintToString(r.bytes));
    EXPECT_EQ(dump(parseinput(r.bytes)), r.expected);
  }
}

TEST(ReaderTest, NameLists) {
  struct row {
    std::string text;
    std::string expected;
  };
  const row rows[] = {
      {"A, B", "[ B][A]"},
      {"A,,B", "[][A][B]"},
      {"A,B,", "[A][B]"},
      {",A", "[][A]"},
      {",", "[]"},
      {",,", "[]"},
      {"C,A,C", "[A][C]"},
      {"", ""},
      {"B,a,AB,A", "[A][AB][B][a]"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    attrset set;
    addnames(r.text, set);
    EXPECT_EQ(brackets(set), r.expected);
  }
}

TEST(ReaderTest, DependencyLines) {
  struct row {
    std::string line;
    std::string left, right;
  };
  const row rows[] = {
      {"A,B->C,D", "[A][B]", "[C][D]"},
      {"->B", "", "[B]"},
      {"A->", "[A]", ""},
      {"A,->B", "[A]", "[B]"},
      {"A-B->C", "[A]", "[->C]"},
      {"A>BC", "[A]", "[C]"},
      {"A>", "[A]", ""},
      {"A-", "[A]", ""},
      {"A,,B->C", "[][A][B]", "[C]"},
      // Neither '-' nor '>': empty left set, right list from the second byte on.
      {"ABC,D", "", "[BC][D]"},
      {"A", "", ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.line);
    f rec = parsedependency(r.line);
    EXPECT_EQ(brackets(rec.left), r.left);
    EXPECT_EQ(brackets(rec.right), r.right);
    EXPECT_EQ(rec.marker, 0);
  }
}

TEST(ReportTest, EchoAndVerdict) {
  struct row {
    std::string bytes;
    bool preserving;
    std::string report;
  };
  const std::string nl(kLineEnd);
  const row rows[] = {
      {"", true, nl + nl + "fuggosegorzo" + nl},
      {"C,A,A,B\n", false, "A,B,C" + nl + nl + nl + "nem fuggosegorzo" + nl},
      {"A, B\n,\n\n->A\nA->\nA,,B->C\n", true,
       " B,A" + nl + nl + nl + "->A" + nl + "A->" + nl + ",A,B->C" + nl + nl + "fuggosegorzo" + nl},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::PrintToString(r.bytes));
    input in = parseinput(r.bytes);
    std::ostringstream out;
    writereport(out, in.schemas, in.deps);
    writeverdict(out, r.preserving);
    EXPECT_EQ(out.str(), r.report);
  }
}

}  // namespace
