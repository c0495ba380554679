#include "idlists.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using u32 = std::uint32_t;

// Sets below n: the members as given, the numbers expected.
struct densecase {
  std::size_t n;
  std::vector<u32> members;
  bool identity;  // more than half of the items: each numbered as itself
};

TEST(IdListsTest, DenseNumbersCountAcrossWords) {
  const densecase rows[] = {
      {200, {}, false},
      {200, {0, 63, 64, 65, 127, 128, 199}, false},
      {130, {1, 2, 3, 64, 65, 66, 129}, false},
      {10, {0, 1, 2, 3, 4, 5}, true},
      {10, {0, 2, 4, 6, 8}, false},
  };
  for (const densecase& row : rows) {
    SCOPED_TRACE("n " + std::to_string(row.n) + ", " + std::to_string(row.members.size()) +
                 " members");
    std::vector<bool> in(row.n, false);
    for (u32 i : row.members) in[i] = true;
    densenumbers d(row.n, [&](std::size_t i) { return in[i]; });
    EXPECT_EQ(d.count(), row.identity ? row.n : row.members.size());
    u32 next = 0;
    for (u32 i = 0; i < row.n; ++i) {
      if (row.identity) {
        EXPECT_EQ(d.of(i), i);
      } else if (in[i]) {
        EXPECT_EQ(d.of(i), next++) << i;
      } else {
        EXPECT_EQ(d.of(i), densenumbers::kNone) << i;
      }
    }
  }
}

// Packed and sparse lists hold what plain ones do, for ids that take 3
// bytes and for ids that need 4, at the edge of each.
TEST(IdListsTest, PackedAndSparseListsMatchPlainOnes) {
  for (std::size_t bound : {std::size_t{1} << 24, (std::size_t{1} << 24) + 1}) {
    SCOPED_TRACE("bound " + std::to_string(bound));
    const u32 top = static_cast<u32>(bound - 1);
    // Keys 0 .. 199: key 5 holds many, keys 64 and 150 a few, the rest none.
    const std::vector<std::pair<u32, u32>> pairs = {{5, 0},   {64, top}, {5, 1}, {150, 7},
                                                    {5, top}, {64, 0},   {5, 3}, {150, top - 1}};
    auto each = [&](auto emit) {
      for (auto [k, item] : pairs) emit(k, item);
    };
    keyedlists plain = makelists(200, each);
    packedlists packed = makepackedlists(200, bound, each);
    sparselists sparse = makesparselists(200, bound, each);
    EXPECT_EQ(packed.width, bound > (std::size_t{1} << 24) ? 4u : 3u);
    EXPECT_EQ(sparse.keys.count(), 3u);
    for (u32 k = 0; k < 200; ++k) {
      std::vector<u32> want(plain[k].begin(), plain[k].end());
      std::vector<u32> fromsparse, frompacked;
      for (u32 item : sparse[k]) fromsparse.push_back(item);
      for (std::size_t i = 0; i < packed[k].size(); ++i) frompacked.push_back(packed[k][i]);
      EXPECT_EQ(frompacked, want) << k;
      EXPECT_EQ(fromsparse, want) << k;
    }
  }
}

TEST(IdListsTest, PackedIdsAndSmallCounts) {
  const std::vector<u32> near = {0, 1, (1u << 24) - 1, 70000, (1u << 24) - 2};
  packedids three(near, std::size_t{1} << 24);
  const std::vector<u32> far = {1u << 24, 0, ~0u, 5};
  packedids four(far, ~std::size_t{0});
  for (const auto& [ids, packed] : {std::pair{near, &three}, std::pair{far, &four}}) {
    ASSERT_EQ(packed->size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ((*packed)[i], ids[i]) << i;
  }

  smallcounts counts;
  for (u32 i = 0; i < 70; ++i) counts.push_back(i % 6);
  ASSERT_EQ(counts.size(), 70u);
  for (u32 i = 0; i < 70; ++i) EXPECT_EQ(counts[i], std::min(i % 6, 3u)) << i;
}

// Only the items that passed the test take a number; each is fresh at its
// first read in a round and kept until the next round.
TEST(IdListsTest, RoundNumbersOfSelectedItems) {
  roundnumbers numbers(300, [](std::size_t i) { return i % 3 == 0; });
  u32 fresh = 100;
  auto give = [&] { return fresh++; };
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    numbers.next();
    const u32 first = fresh;
    const std::size_t items[] = {0, 63, 66, 129, 297};
    for (u32 k = 0; k < 5; ++k) EXPECT_EQ(numbers.at(items[k], give), first + k);
    numbers.at(129, give) += 10;
    EXPECT_EQ(numbers.at(129, give), first + 3 + 10);
    EXPECT_EQ(numbers.at(0, give), first);
    EXPECT_EQ(fresh, first + 5);
  }
}

}  // namespace
