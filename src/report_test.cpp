#include "report.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "reference.h"

namespace {

struct result {
  std::string text;
  verdictpath path;
};

result fastreport(std::string_view bytes, const fastoptions& options = {}) {
  result got;
  reportsink sink(
      [&](std::string_view b) {
        got.text += b;
        return true;
      },
      7);
  got.path = writefastreport(bytes, sink, options);
  EXPECT_TRUE(sink.finish());
  return got;
}

// Every name hashes alike: every set meets every other in the table.
std::uint64_t samehash(std::string_view) { return 42; }

// Which path decides, and the report is the reference's either way.
TEST(ExactMatchTest, DecidesByMatchOrFallsBack) {
  struct row {
    std::string text;
    verdictpath expected;
  };
  const row rows[] = {
      // Each dependency is one whole sub-schema, in order, out of order, with
      // repeated names and a right side inside the left.
      {"A,B,C\nD,E\n\nA,B->C\nE->D\n", verdictpath::matched},
      {"D,E\nC,B,A\n\nC->A,B\nA,B->C,A\nX,Y->Y\nD->E\n", verdictpath::matched},
      {"A,B\n\nA->B\nA->B\nB->A\n", verdictpath::matched},
      {"A,B\n\n", verdictpath::matched},
      {"\n\n", verdictpath::matched},
      // Inside a sub-schema but not all of it; preserved all the same.
      {"A,B,C\n\nA->B\n", verdictpath::engine},
      // Preserved only through a chain of sub-schemas.
      {"A,B\nB,C\n\nA->B\nB->C\nA->C\n", verdictpath::engine},
      // Not preserved, with the unmatched dependency last.
      {"A,B\nC\n\nA->B\nA->C\n", verdictpath::engine},
      // The empty name: {""} echoes as an empty text, so it is never matched.
      {",\n\n->,\n", verdictpath::engine},
      {",,A\n\n,->A\n", verdictpath::engine},
      {",A\n\nA->,\n", verdictpath::engine},
      {",\n\n,->,\n->\n", verdictpath::matched},
      // Names with separators, blanks and a CR inside.
      {"a->b,c\n\nc->a->b\n", verdictpath::matched},
      {"c,a-b\r\n\r\nc->a-b\r\n", verdictpath::matched},
      {"A\rB,C\n\nC->A\rB\n", verdictpath::matched},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    std::string want = reference::report(r.text);
    for (std::size_t split : {std::size_t{0}, kSplitFrom}) {
      for (hashfn hash : {static_cast<hashfn>(nullptr), samehash}) {
        result got = fastreport(r.text, {split, hash});
        EXPECT_EQ(got.text, want);
        EXPECT_EQ(got.path, r.expected);
      }
    }
  }
}

// Large inputs try the match path only when the first dependency that needs a
// match equals a whole sub-schema; either way the report is the reference's.
TEST(ExactMatchTest, LargeInputsTryMatchingOnlyWhenTheFirstDependencyMatches) {
  std::string manyschemas;
  for (int i = 0; i < 40; ++i) manyschemas.append("A").append(std::to_string(i)).append(",B\r\n");
  struct row {
    std::string text;
    bool worth;
    verdictpath expected;
  };
  const row rows[] = {
      {"A,B,C\nD,E\n\nA,B->C\nE->D\n", true, verdictpath::matched},
      // Leading empty lines, CR LF, a trivial dependency first, a last line
      // without a line end, the matching sub-schema last.
      {"\r\n\nD,E\r\nC,B,A\r\n\r\n\nA,B->A\r\nC->A,B", true, verdictpath::matched},
      // The first dependency lies inside a sub-schema but is not all of it.
      {"A,B,C\n\nA->B\n", false, verdictpath::engine},
      // The first or the last dependency that needs a match has none.
      {"A,B\nB,C\n\nA->B\nB->C,A\n", false, verdictpath::engine},
      {"A,B\nB,C\n\nA->C\nA->B\n", false, verdictpath::engine},
      {"A,B\nB,C\n\nA->B\nC->A\nB->C\nA,B->B\n", true, verdictpath::engine},
      // The last line of the input stands for the last dependency, also when
      // it follows the block; it only picks the path.
      {"A,B\nB,C\n\nA->B\nB->C\n\nC->A\n", false, verdictpath::matched},
      {"A,B\nB,C\n\nA->B\nC->A\n\nB->C\n", true, verdictpath::engine},
      // The longest name stands inside longer names and in other lines first.
      {"AB,ABC\nXAB,C\nC,AB\n\nAB->C\n", true, verdictpath::matched},
      {"AB,ABC\nXAB,C\n\nAB->C\n", false, verdictpath::engine},
      // A CR before the last line feed ends the line; a lone last CR is a name's.
      {"C,A,B\r\n\r\nX->X\r\nA->B,C\r\n", true, verdictpath::matched},
      {"A,B\r\n\r\nA->B\r", false, verdictpath::engine},
      // A CR inside a name, and a name list with a trailing comma.
      {"A\rB,C,\n\nC->A\rB\n", true, verdictpath::matched},
      {"A\rB,C\n\nC->A\n", false, verdictpath::engine},
      // No dependency block, only trivial dependencies, the empty name.
      {"A,B\n", false, verdictpath::matched},
      {"A,B\n\nA,B->A\n", false, verdictpath::matched},
      {",A\n\n,->A\n", false, verdictpath::engine},
      // A Ctrl-Z before the dependency block.
      {"A,B\n\x1a\nA->B\n", false, verdictpath::matched},
      // The end of the sub-schema block: found by halving, also after CR LF;
      // by reading every line when a sub-schema holds a '-'; and, in an input
      // with name lists after its last block, found too late, which only
      // changes the path.
      {manyschemas + "\r\nB->A0\r\nA39->B", true, verdictpath::matched},
      {"A-B,C\nD,E\n\nC->A-B\n", true, verdictpath::matched},
      {"A,B\n\nA->B\n\n" + manyschemas + "\n", false, verdictpath::matched},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(worthmatching(r.text), r.worth);
    EXPECT_EQ(fastreport(r.text).path, r.expected);
    EXPECT_EQ(fastreport(r.text, {kSplitFrom, nullptr, 0}).text, reference::report(r.text));
  }
}

// Sets whose hashes agree but whose names differ must not be confirmed: with
// every name hashing alike, a near miss of each kind goes to the engine.
TEST(ExactMatchTest, EqualHashesAreConfirmedByName) {
  const char* const cases[] = {
      "A,B,C\n\nA,B->D\n",   // one name differs
      "A,B,C\n\nA->B\n",     // a name missing
      "A,B\n\nA->B,C\n",     // a name too many
      "AB,C\n\nA->BC\n",     // the same bytes cut elsewhere
      "A,B\nA,C\n\nB->C\n",  // every part of the union in some sub-schema
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    result got = fastreport(text, {kSplitFrom, samehash});
    EXPECT_EQ(got.text, reference::report(text));
    EXPECT_EQ(got.path, verdictpath::engine);
  }
}

// Cut into stretches of one line up to the whole input, of inputs with CR LF,
// Ctrl-Z, empty lines and lone CRs around the cuts, and read by two threads in
// any order: the report must not depend on where the cuts fall.
TEST(ExactMatchTest, StretchesAgreeWhereverTheCutsFall) {
  const char* const tails[] = {
      "P,Q\n\nP->Q\n",
      "P,Q\r\n\r\nP->Q\r\n\r\nJ->K\n",
      "P,Q\n\n\n\nP->Q\n\nJ,K\n",
      "P,Q\n\x1aP,R\n\nP->R\n",
      "P,Q\n\nP->Q\n\x1a\nJ->K\n",
      "P,Q\n\nP->Q\nP->R\n\n",
      "P-Q,R\r\rS\n\n\rR->P-Q\n",
      "\n\n\nP,Q\n\nQ->P",
      "P,Q\n\nP->Q\r",
  };
  for (const char* tail : tails) {
    for (int pad = 0; pad < 12; ++pad) {
      std::string lead, deps;
      for (int i = 0; i < pad; ++i) {
        std::string n = std::to_string(i);
        lead.append("A").append(n).append(",B\n");
        deps.append("B->A").append(n).append("\n");
      }
      for (const std::string& text :
           {lead + tail, lead + "\n" + deps + tail, std::string(tail) + deps, "\n" + deps}) {
        SCOPED_TRACE(text);
        std::string want = reference::report(text);
        for (std::size_t split : {std::size_t{0}, text.size(), text.size() + 1}) {
          for (std::size_t chunk : {std::size_t{1}, std::size_t{5}, std::size_t{16}, kChunk}) {
            EXPECT_EQ(fastreport(text, {split, nullptr, kSplitFrom, chunk}).text, want);
            EXPECT_EQ(fastreport(text, {split, samehash, kSplitFrom, chunk}).text, want);
          }
        }
      }
    }
  }
}

// Random inputs built to match often, each read whole and in short stretches
// by two threads, and with colliding hashes.
TEST(ExactMatchTest, MatchesReferenceOnGeneratedInputs) {
  std::mt19937 rng(20261216);
  static const char* const kNames[] = {"A", "B", "C", "D", "", "a", "B\r", "-"};
  auto pick = [&](int most) {
    std::string text;
    int count = std::uniform_int_distribution<int>(0, most)(rng);
    for (int i = 0; i < count; ++i) {
      if (i > 0) text += ',';
      text += kNames[std::uniform_int_distribution<int>(0, 7)(rng)];
    }
    return text;
  };
  int matched = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::string> schemas;
    std::string text;
    int count = std::uniform_int_distribution<int>(1, 4)(rng);
    for (int i = 0; i < count; ++i) {
      std::string line = pick(4);
      schemas.push_back(line.empty() ? "," : line);
      text += schemas.back() + (round % 3 == 0 ? "\r\n" : "\n");
    }
    text += "\n";
    for (int i = std::uniform_int_distribution<int>(0, 5)(rng); i > 0; --i) {
      // Mostly a sub-schema's names split in two, sometimes anything.
      std::string names = schemas[std::uniform_int_distribution<int>(0, count - 1)(rng)];
      std::size_t at = rng() % 4 == 0 ? std::string::npos : names.find(',');
      if (at == std::string::npos || names.find_first_of("->") < at)
        text += pick(2) + "->" + pick(2) + "\n";
      else
        text += names.substr(0, at) + "->" + names.substr(at + 1) + "\n";
    }
    SCOPED_TRACE(text);
    std::string want = reference::report(text);
    result one = fastreport(text);
    ASSERT_EQ(one.text, want);
    const std::size_t chunk = 1 + round % 9;
    ASSERT_EQ(fastreport(text, {0, nullptr, kSplitFrom, chunk}).text, want);
    ASSERT_EQ(fastreport(text, {0, samehash, kSplitFrom, chunk}).text, want);
    ASSERT_EQ(fastreport(text, {kSplitFrom, nullptr, 0}).text, want);
    if (one.path == verdictpath::matched) ++matched;
  }
  // Both paths must be well represented for the comparison to mean much.
  EXPECT_GT(matched, 600);
  EXPECT_LT(matched, 2400);
}

}  // namespace
