#include "reportsink.h"

#include <gtest/gtest.h>

namespace {

TEST(ReportSinkTest, ReportsAFailedBlock) {
  int calls = 0;
  reportsink sink(
      [&](std::string_view) {
        ++calls;
        return calls != 2;
      },
      4);
  sink.put("0123456789");  // handed on whole
  sink.put("abcd");        // kept, and handed on before the next large text: fails
  sink.put("efghij");
  EXPECT_FALSE(sink.finish());
  EXPECT_EQ(calls, 3);
}

}  // namespace
