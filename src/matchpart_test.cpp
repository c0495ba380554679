#include "matchpart.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string repeated(const std::string& lines, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += lines;
  return text;
}

// Sets repeated many times, in one order or in several, keep one record for
// each echo: the match path's memory does not grow with repeats. (The
// reports of such inputs are compared with the reference in matchpath_test.)
TEST(MatchPartTest, RepeatedSetsKeepOneRecordPerEcho) {
  struct row {
    std::string schemas, deps;
    std::size_t schemarefs, deprefs;
  };
  const row rows[] = {
      {"a,b\n", "a->b\n", 1, 1},
      {"a,b\nc,d\n", "a->b\nc->d\n", 2, 2},
      // Other orders and repeats echo alike; a dependency's two cuts do not.
      {"a,b,e\ne,b,a\nb,a,e,a\n", "a,e->b\ne,a->b\na,a,e->b,e\n", 1, 2},
      {"a,b\n", "a->b\nb->b\n", 1, 1},  // the trivial one needs no record
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.schemas + r.deps);
    std::string text = repeated(r.schemas, 1000) + "\n" + repeated(r.deps, 1000);
    matchpart part;
    part.read(text.data(), text.data() + text.size());
    EXPECT_EQ(part.schemaref.size(), r.schemarefs);
    EXPECT_EQ(part.depref.size(), r.deprefs);
  }
}

}  // namespace
