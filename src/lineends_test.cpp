#include "lineends.h"

#include <gtest/gtest.h>

#include <string>

#include "testsupport.h"

namespace {

// Whole reports turned into the Windows build's bytes: a CR inside a name
// stays where it is and gets the line end's CR after it.
TEST(LineEndsTest, WindowsReport) {
  struct row {
    std::string input, expected;
  };
  const row rows[] = {
      {"A,B\nB,C\n\nA->B\nB->C\n", "A,B\r\nB,C\r\n\r\nA->B\r\nB->C\r\n\r\nfuggosegorzo\r\n"},
      // "A\r" is a name: the line's own CR LF is its line end, the CR before it
      // is part of the line.
      {"A\r\r\nB\r\n\r\nA\r->B\r\n", "A\r\r\nB\r\n\r\nA\r->B\r\n\r\nnem fuggosegorzo\r\n"},
      {"\r,A\r\n\r\n\r->\r\n", "\r,A\r\n\r\n\r->\r\n\r\nfuggosegorzo\r\n"},
      {"", "\r\n\r\nfuggosegorzo\r\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.input);
    std::string report = reporttext(r.input).text;
    tocrlf(report);
    EXPECT_EQ(report, r.expected);
  }
}

TEST(LineEndsTest, TextWithoutLineFeeds) {
  for (std::string text : {"", "\r", "A\rB"}) {
    std::string same = text;
    tocrlf(same);
    EXPECT_EQ(same, text);
  }
}

}  // namespace
