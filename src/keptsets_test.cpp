#include "keptsets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using u32 = std::uint32_t;

// Sets kept on others, each as a list or as bits, four deep: the fourth
// lies on the second with the third's own members copied, and every set
// holds exactly its members and those of the sets below it.
TEST(KeptSets, SetsOnOthersHoldTheirMembersAndTheirBases) {
  constexpr u32 kAttrs = 200;
  struct row {
    std::vector<u32> own;
    std::optional<u32> base;  // a row before
  };
  std::vector<u32> many;  // more than one attribute in 32: kept as bits
  for (u32 b = 100; b < 140; ++b) many.push_back(b);
  const row rows[] = {
      {{5, 3, 9}, std::nullopt}, {many, 0}, {{1, 3, 150}, 1}, {{7}, 2}, {{8, 9}, 3}, {{}, 2},
  };
  keptsets sets(kAttrs, 1000);
  std::vector<std::set<u32>> want;
  for (const row& r : rows) {
    std::set<u32> members(r.own.begin(), r.own.end());
    if (r.base) members.insert(want[*r.base].begin(), want[*r.base].end());
    want.push_back(members);
    const std::optional<u32> k = sets.keep(
        r.own, [](u32) { return true; }, r.base);
    ASSERT_EQ(k, want.size() - 1);
  }
  for (u32 k = 0; k < want.size(); ++k)
    for (u32 b = 0; b < kAttrs; ++b) {
      SCOPED_TRACE("set " + std::to_string(k) + ", attribute " + std::to_string(b));
      EXPECT_EQ(sets.has(k, b), want[k].count(b) == 1);
    }
}

// A set that the budget has no room for is not kept; its own members count,
// not those of its base.
TEST(KeptSets, BudgetCountsOwnMembers) {
  keptsets sets(64, 5);
  const std::vector<u32> three = {1, 2, 3}, two = {4, 5}, one = {6};
  ASSERT_EQ(sets.keep(three, [](u32) { return true; }), 0u);
  EXPECT_EQ(sets.keep(
                two, [](u32) { return true; }, 0u),
            1u);
  EXPECT_EQ(sets.keep(one, [](u32) { return true; }), std::nullopt);
  EXPECT_FALSE(sets.has(1, 6));
  EXPECT_TRUE(sets.has(1, 2));
}

}  // namespace
