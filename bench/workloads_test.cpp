#include "workloads.h"

#include <gtest/gtest.h>

#include <string>

#include "certificate.h"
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

TEST(WorkloadsTest, UnknownFamilyIsEmpty) { EXPECT_TRUE(workload("nosuch", 10).empty()); }

}  // namespace
