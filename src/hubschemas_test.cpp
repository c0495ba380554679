#include "hubschemas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using u32 = std::uint32_t;
using ids = std::vector<u32>;

keyedlists byschema(u32 nattrs, const std::vector<ids>& schemas) {
  return makelists(nattrs, [&](auto emit) {
    for (u32 r = 0; r < schemas.size(); ++r)
      for (u32 a : schemas[r]) emit(a, r);
  });
}

// Hubs 0 .. nhubs-1, each in kHubFrom + 1 sub-schemas with an attribute of
// its own (ids from nhubs on), followed by `extra`. Returns the sub-schemas.
std::vector<ids> withhubs(u32 nhubs, const std::vector<ids>& extra) {
  std::vector<ids> schemas;
  u32 next = nhubs;
  for (u32 h = 0; h < nhubs; ++h)
    for (std::size_t i = 0; i <= kHubFrom; ++i) schemas.push_back({h, next++});
  schemas.insert(schemas.end(), extra.begin(), extra.end());
  return schemas;
}

TEST(HubSchemasTest, HoldingListsTheMostHubsFirstAndCutsAtTheCount) {
  const u32 nhubs = 3, first = nhubs * (kHubFrom + 1);  // the first of `extra`
  // A pair, three hubs with a non-hub, and a sub-schema with a non-hub only.
  std::vector<ids> schemas = withhubs(nhubs, {{0, 1}, {2, 0, 1, 3}, {0, 4}});
  const u32 nattrs = nhubs + first + 1;
  hubschemas hubs(byschema(nattrs, schemas), nattrs, static_cast<u32>(schemas.size()));
  struct row {
    u32 hub;
    std::size_t k;
    ids want;
  };
  const row rows[] = {
      {0, 4, {}},          {0, 3, {first + 1}},        {0, 2, {first + 1, first}},
      {2, 2, {first + 1}}, {1, 2, {first + 1, first}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.hub) + " " + std::to_string(r.k));
    auto got = hubs.holding(r.hub, r.k);
    EXPECT_EQ(ids(got.begin(), got.end()), r.want);
  }
  // With one hub asked for, every sub-schema of the hub, the rest ascending.
  auto all = hubs.holding(0, 1);
  ASSERT_EQ(all.size(), kHubFrom + 4);
  EXPECT_EQ(all[0], first + 1);
  EXPECT_EQ(all[1], first);
  EXPECT_TRUE(std::is_sorted(all.begin() + 2, all.end()));
}

// Counts stop at 255: a sub-schema of more hubs is still listed for sets of
// any size, and one of fewer is not.
TEST(HubSchemasTest, SubSchemaOfManyHubs) {
  const u32 nhubs = 300, first = nhubs * (kHubFrom + 1);
  ids every, most;
  for (u32 h = 0; h < nhubs; ++h) every.push_back(h);
  most.assign(every.begin(), every.begin() + 254);
  std::vector<ids> schemas = withhubs(nhubs, {most, every});
  const u32 nattrs = nhubs + first;
  hubschemas hubs(byschema(nattrs, schemas), nattrs, static_cast<u32>(schemas.size()));
  for (std::size_t k : {255, 256, 300, 400}) {
    SCOPED_TRACE(k);
    auto got = hubs.holding(0, k);
    EXPECT_EQ(ids(got.begin(), got.end()), ids{first + 1});
  }
  auto got = hubs.holding(0, 254);
  EXPECT_EQ(ids(got.begin(), got.end()), (ids{first + 1, first}));
}

}  // namespace
