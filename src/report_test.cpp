#include "report.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "reference.h"
#include "testsupport.h"

namespace {

// Every name hashes alike: every set meets every other in the table.
std::uint64_t samehash(std::string_view) { return 42; }

// Which path decides, and the report is the reference's either way.
TEST(ReportTest, DecidesByMatchOrFallsBack) {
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
      // Equal sub-schemas in other orders share one place in the table.
      {"C\nB,A\nA,B,A\nB,A\n\nA->B\nB->A\nB,A->A\nC->C\n", verdictpath::matched},
      {"C\nB,A\nA,B,A\nB,A\n\nA->B\nB->A,C\n", verdictpath::engine},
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
        reportresult got = reporttext(r.text, {.splitfrom = split, .namehash = hash});
        EXPECT_EQ(got.text, want);
        EXPECT_EQ(got.path, r.expected);
      }
    }
  }
}

// An input that changed while it was read gets no verdict, whichever path
// reads it: the match path, the engine after it, or the flat path that
// larger inputs not worth matching take.
TEST(ReportTest, NoVerdictOnceTheInputChanged) {
  std::string large;
  while (large.size() <= kSplitFrom) large += "A,B\nB,C\n";
  large += "\nA->C\n";
  const std::string inputs[] = {"A,B\n\nA->B\n", "A,B\nB,C\n\nA->C\n", large};
  for (const std::string& text : inputs) {
    SCOPED_TRACE(text.substr(0, 20));
    std::string written;
    reportsink sink([&](std::string_view block) {
      written += block;
      return true;
    });
    EXPECT_EQ(makereport(text, sink, {}, [] { return true; }), verdictpath::abandoned);
    sink.finish();
    EXPECT_EQ(written.find("fuggosegorzo"), std::string::npos);
  }
}

}  // namespace
