#include "run.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif

#include "files.h"
#include "lines.h"
#include "testsupport.h"

namespace {

#ifndef _WIN32

// While it lives, a file cannot grow past `bytes`: a write that would fails
// with EFBIG instead of raising SIGXFSZ.
class filesizelimit {
 public:
  explicit filesizelimit(rlim_t bytes) {
    previoussignal_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~filesizelimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previoussignal_);
  }
  filesizelimit(const filesizelimit&) = delete;
  filesizelimit& operator=(const filesizelimit&) = delete;

 private:
  rlimit previous_{};
  void (*previoussignal_)(int);
};

// A write that fails part way through the report leaves no report that looks
// whole: over a new file or an older, longer report, the file is a prefix of
// the report that ends before the verdict; when the report is the input file,
// the file holds the input again.
TEST(RunTest, FailedWriteLeavesAPrefixOrTheInput) {
  scratch dir;
  // Dependency lines without a separator echo one byte longer ("xa1" as
  // "->a1"), so the report outgrows its input.
  std::string text = "a0\n\n";
  for (int i = 0; i < 40000; ++i) text += "xa" + std::to_string(i) + "\n";
  const std::string report = reporttext(text).text;
  ASSERT_GT(report.size(), text.size());
  const std::size_t limit = (text.size() + report.size()) / 2;

  std::filesystem::path in = dir.file("in.txt", text);
  std::filesystem::path out = dir.file("out.txt", std::string(report.size() * 2, 'x') + "\n" +
                                                      std::string(verdictline(false)) + "\n");
  std::filesystem::path fresh = dir.dir() / "fresh.txt";
  for (const std::filesystem::path& path : {out, fresh}) {
    SCOPED_TRACE(path);
    {
      filesizelimit cap(limit);
      EXPECT_EQ(run(in, path), runresult::outputfailed);
    }
    std::string got = slurp(path);
    EXPECT_LT(got.size(), limit);
    EXPECT_EQ(got, report.substr(0, got.size()));
  }
  {
    filesizelimit cap(limit);
    EXPECT_EQ(run(in, in), runresult::outputfailed);
  }
  EXPECT_EQ(slurp(in), text);
  EXPECT_EQ(run(in, in), runresult::complete);
  EXPECT_EQ(slurp(in), report);
}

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
