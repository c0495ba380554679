#include "lines.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Where a line ends and whether it is empty, for every kind of line end.
TEST(LinesTest, LineEndsAndEmptyLines) {
  struct row {
    std::string bytes;
    std::string text;  // of the line that begins at 0
    std::size_t next;
    bool empty;  // emptylineat(bytes, 0)
  };
  const row rows[] = {
      {"A\nB", "A", 2, false},      {"A\r\nB", "A", 3, false},  {"\n", "", 1, true},
      {"\r\n", "", 2, true},        {"\r", "\r", 1, false},     {"A\r", "A\r", 2, false},
      {"A\rB\n", "A\rB", 4, false}, {"\r\r\n", "\r", 3, false}, {"", "", 0, false},
      {"AB", "AB", 2, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::PrintToString(r.bytes));
    cutline line = lineat(r.bytes, 0, r.bytes.find('\n'));
    EXPECT_EQ(line.text, r.text);
    EXPECT_EQ(line.next, r.next);
    EXPECT_EQ(emptylineat(r.bytes, 0), r.empty);
  }
}

// The layout: which block each line belongs to, and the empty line that ends
// the reading.
TEST(LinesTest, BlocksByPosition) {
  struct row {
    std::string bytes;
    std::string expected;  // S for a sub-schema line, | for between(), D for a dependency line
  };
  const row rows[] = {
      {"", "|"},
      {"\n\n", "|"},
      {"A\nB", "SS|"},
      {"\n\nA\n\n\nA->B\nC\n\nD->E\n", "S|DD"},
      {"A->B\n\nA\n", "S|D"},
      {"A\n\x1a\nB\n", "S|"},
      {"A\r\n\r\nB\r\n", "S|D"},
      {"A\n\r\nB\n", "S|D"},
      {"A\n\r\r\nB\n", "SSS|"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::PrintToString(r.bytes));
    std::string got;
    eachline(
        r.bytes, [&](std::string_view) { got += 'S'; }, [&] { got += '|'; },
        [&](std::string_view) { got += 'D'; });
    EXPECT_EQ(got, r.expected);
  }
}

}  // namespace
