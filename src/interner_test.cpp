#include "interner.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Ids in order of first appearance and every name given back byte for byte,
// through many doublings of the table and, with narrow offsets, through many
// wraps of the offsets kept per name (as a store past 4 GiB has).
TEST(InternerTest, IdsAndNamesThroughGrowthAndWideStores) {
  std::vector<std::string> names;
  for (int i = 0; i < 20000; ++i) {
    names.emplace_back("n");
    names.back() += std::to_string(i * 7919 % 20000);
  }
  names.push_back("");
  names.push_back(std::string(100, 'x'));  // longer than one wrap of 2^4 bytes
  names.push_back("n5");
  names.push_back("");
  for (unsigned bits : {32U, 4U, 1U}) {
    SCOPED_TRACE(bits);
    interner table(1 << 20, bits);
    std::map<std::string, std::uint32_t> want;
    // In batches of uneven size, each name at least twice.
    for (int round = 0; round < 2; ++round) {
      for (std::size_t at = 0; at < names.size();) {
        std::size_t n = std::min<std::size_t>(1 + at % 97, names.size() - at);
        std::vector<std::string_view> batch(names.begin() + static_cast<std::ptrdiff_t>(at),
                                            names.begin() + static_cast<std::ptrdiff_t>(at + n));
        std::vector<std::uint32_t> got(n);
        table.ids(batch, got.data());
        for (std::size_t i = 0; i < n; ++i) {
          auto [it, fresh] =
              want.try_emplace(names[at + i], static_cast<std::uint32_t>(want.size()));
          ASSERT_EQ(got[i], it->second) << names[at + i];
        }
        at += n;
      }
    }
    ASSERT_EQ(table.count(), want.size());
    for (const auto& [name, id] : want) ASSERT_EQ(table.name(id), name);
    // Looking up finds the same ids, marks names never seen (a prefix, an
    // extension, one past the last) and adds none of them.
    const std::vector<std::string_view> probe = {"n5", "n", "n50", "n20000", "", "x", "n19999"};
    std::vector<std::uint32_t> found(probe.size());
    table.lookup(probe, found.data());
    for (std::size_t i = 0; i < probe.size(); ++i) {
      auto it = want.find(std::string(probe[i]));
      ASSERT_EQ(found[i], it == want.end() ? interner::kNone : it->second) << probe[i];
    }
    ASSERT_EQ(table.count(), want.size());
  }
}

}  // namespace
