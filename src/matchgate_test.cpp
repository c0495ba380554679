#include "matchgate.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "reference.h"
#include "testsupport.h"

namespace {

// Large inputs try the match path only when the first dependency that needs a
// match equals a whole sub-schema; either way the report is the reference's.
TEST(MatchGateTest, LargeInputsTryMatchingOnlyWhenTheFirstDependencyMatches) {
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
    EXPECT_EQ(reporttext(r.text).path, r.expected);
    EXPECT_EQ(reporttext(r.text, {.gatefrom = 0}).text, reference::report(r.text));
  }
}

}  // namespace
