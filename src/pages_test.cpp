#include "pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

// Sizes on both sides of a large page, where arrays leave the library heap,
// and of the rounding of a block's end to a large page.
constexpr std::size_t kSizes[] = {0,
                                  1,
                                  (64 << 10) - 1,
                                  64 << 10,
                                  (2 << 20) - 4,
                                  2 << 20,
                                  (3 << 20) - 4,
                                  (3 << 20) + 4,
                                  (4 << 20) - 4,
                                  (5 << 20) + 8};

TEST(PagesTest, NewArraysHoldZerosAndTakeWritesToTheirEnd) {
  for (std::size_t bytes : kSizes) {
    SCOPED_TRACE(std::to_string(bytes) + " bytes");
    const std::size_t n = bytes / sizeof(std::uint32_t);
    pagesvector<std::uint32_t> v(n);
    EXPECT_TRUE(std::all_of(v.begin(), v.end(), [](std::uint32_t x) { return x == 0; }));
    std::fill(v.begin(), v.end(), ~std::uint32_t{0});
    // A second array beside the first must not share its memory.
    pagesvector<std::uint32_t> w(n);
    EXPECT_TRUE(std::all_of(w.begin(), w.end(), [](std::uint32_t x) { return x == 0; }));
    EXPECT_TRUE(std::all_of(v.begin(), v.end(), [](std::uint32_t x) { return x == ~0u; }));
  }
}

TEST(PagesTest, ValuesAndGrowthKeepTheElements) {
  pagesvector<std::uint32_t> v(1000, 7);
  EXPECT_EQ(std::count(v.begin(), v.end(), 7u), 1000);
  for (std::uint32_t i = 0; i < (1u << 20); ++i) v.push_back(i);
  EXPECT_EQ(v[999], 7u);
  EXPECT_EQ(v[1000 + 12345], 12345u);
  EXPECT_EQ(v.back(), (1u << 20) - 1);
}

}  // namespace
