#include "explainread.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "flatreader.h"
#include "testsupport.h"

namespace {

// The reader must give exactly the flat reader's ids, sets and names: the
// search and the writer take them as they come.
void samereading(std::string_view bytes) {
  std::vector<std::string_view> want, got;
  const flatinput flat = parseflat(bytes, nullptr, &want);
  const flatinput read = readexplained(bytes, got);
  EXPECT_EQ(read.nattrs, flat.nattrs);
  EXPECT_EQ(read.nschemas, flat.nschemas);
  EXPECT_EQ(read.ids, flat.ids);
  EXPECT_EQ(read.start, flat.start);
  EXPECT_EQ(got, want);
}

TEST(ExplainRead, ReadsAsTheFlatReader) {
  const std::string cases[] = {
      "",
      "\n\nA->B\n",
      "A,B\n",
      // Dependencies that follow the sub-schemas, lag behind, jump ahead or
      // name attributes no sub-schema holds, several new ones in one set.
      "A,B\nB,C\nC,D\n\nA->B\nB->C\nC->D\nA->D\nD,C->B,A\n",
      "A,B\nC,D\nE,F\n\nE->F\nA->B\nC->D\nZ,Y,X->W,Y\nX->A\n",
      // Repeated names inside a set, in sub-schemas and dependencies alike.
      "B,A,B\nA,A\n\nB,A,B->A,B,A\n,,A,->B,,\n",
      // Names that sort before and after their neighbours by bytes, not by
      // the text they start with.
      "a,ab,a\xff,A\nab,b\n\nab->a\xff\nb,ab->a\n\xff->ab\n",
      "A,B\r\nB,C\r\n\r\nA->C\r\nC->B\r\n",
      "A,B\nB,C\n\nA->B\x1a\nB->C\n",
      "A\nB\nC\nD\n\nA->B\nC->D\nB->C\nD->A\n",
      "A,B\n\nA>B\nAB\n-A,B\n",
  };
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(bytes);
    samereading(bytes);
  }
}

TEST(ExplainRead, ReadsGeneratedInputsAsTheFlatReader) {
  std::mt19937 rng(11);
  for (int i = 0; i < 1000; ++i) {
    const std::string bytes = i % 2 == 0 ? structuredinput(rng) : looseinput(rng);
    SCOPED_TRACE(bytes);
    samereading(bytes);
    if (HasFailure()) return;
  }
}

}  // namespace
