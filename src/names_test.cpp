#include "names.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

// Sorting by prefix numbers, then by names within a run of one number, gives
// the byte order of before(): names that end inside the first eight bytes,
// zero bytes, bytes above 0x7f, and names that agree on eight bytes or more;
// a list long enough to be sorted in parts, whose runs cross the cuts.
TEST(Names, SortByNameKeepsTheByteOrder) {
  std::vector<std::string> names = {"ab",
                                    std::string("ab\0", 3),
                                    std::string("ab\0c", 4),
                                    "abcdefghi",
                                    "abcdefgh",
                                    "abcdefgha",
                                    "\xff",
                                    "b",
                                    "",
                                    "abcdefgg",
                                    "abcdefgh\x80",
                                    "a"};
  std::mt19937 rng(5);
  for (std::size_t i = 0; i < 3 * kSortInParts; ++i) {
    // Few first eight bytes, so that long runs share them, and then the next.
    // As arrays rather than literals with zero bytes inside, which one
    // sanitising build reads differently.
    static constexpr char kFirst[] = {'a', '\0'}, kNext[] = {'a', 'b', '\0', '\xff'};
    std::string s(rng() % 20, 'x');
    for (std::size_t k = 0; k < s.size(); ++k) s[k] = k < 8 ? kFirst[rng() % 2] : kNext[rng() % 4];
    names.push_back(s);
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::vector<std::uint32_t> want(names.size());
  ASSERT_GE(want.size(), kSortInParts);
  std::iota(want.begin(), want.end(), 0u);
  std::sort(want.begin(), want.end(),
            [&](std::uint32_t a, std::uint32_t b) { return before(names[a], names[b]); });
  std::vector<std::uint32_t> shuffled = want;
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  for (std::vector<std::uint32_t> ids : {shuffled, want}) {
    sortbyname(ids, [&](std::uint32_t a) { return std::string_view(names[a]); });
    EXPECT_EQ(ids, want);
  }
}

}  // namespace
