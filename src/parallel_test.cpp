#include "parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <thread>

namespace {

#ifndef DEPKEEPER_ONE_THREAD

// An exception on either side reaches the caller, and only once both sides
// have ended: the side thread never outlives what it works on, and its
// exception does not end the process.
TEST(ParallelTest, ExceptionsReachTheCallerAfterBothSidesEnd) {
  struct row {
    const char* name;
    bool sidethrows, mainthrows;
  };
  const row rows[] = {{"side", true, false}, {"main", false, true}, {"both", true, true}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::atomic<int> ended{0};
    auto side = [&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ++ended;
      if (r.sidethrows) throw std::bad_alloc();
    };
    auto main = [&] {
      ++ended;
      if (r.mainthrows) throw std::bad_alloc();
    };
    EXPECT_THROW(together(side, main), std::bad_alloc);
    EXPECT_EQ(ended.load(), 2);
  }
}

#endif

}  // namespace
