#include "run.h"

#include <gtest/gtest.h>

#include <optional>

#include "lines.h"
#include "testsupport.h"

namespace {

#ifndef _WIN32

// An input that shrinks between its reading and the end of the report is an
// input error, and the report it made is not left behind.
TEST(RunTest, InputThatShrinksLeavesNoReport) {
  scratch dir;
  const std::string text(1 << 16, 'A');
  std::optional<filebytes> bytes;
  std::filesystem::path out = dir.file("out.txt", "an old report");
  std::filesystem::path again = dir.file("again.txt", text);
  bytes = loadfile(again);
  ASSERT_TRUE(bytes);
  std::filesystem::resize_file(again, 100);
  EXPECT_EQ(runwith(std::move(*bytes), out), runresult::inputfailed);
  EXPECT_EQ(slurp(out).size(), 0u);
}

TEST(RunTest, WritesOverAnOldReportAndTheInputItself) {
  scratch dir;
  const std::string nl(kLineEnd);
  std::filesystem::path in = dir.file("in.txt", "B,A\n\nA->B\n");
  std::filesystem::path out = dir.file("out.txt", std::string(5000, 'x'));
  EXPECT_EQ(run(in, out), runresult::complete);
  const std::string report = "A,B" + nl + nl + "A->B" + nl + nl + "fuggosegorzo" + nl;
  EXPECT_EQ(slurp(out), report);
  std::filesystem::create_hard_link(in, dir.dir() / "link.txt");
  EXPECT_EQ(run(in, in.parent_path() / "link.txt"), runresult::complete);
  EXPECT_EQ(slurp(in), report);
  EXPECT_EQ(run(in, "/nonexistent/out.txt"), runresult::outputfailed);
  EXPECT_EQ(run(dir.dir() / "missing.txt", out), runresult::inputfailed);
  EXPECT_EQ(slurp(out), report);
}

#endif

}  // namespace
