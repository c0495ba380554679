#include "interner.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Ids in order of first appearance and every name given back byte for byte,
// through many doublings of the table and, with narrow offsets, through many
// wraps of the offsets kept per name (as a store past 4 GiB has), or with the
// names kept in a nametable instead (bits 0 below).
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
  for (unsigned bits : {32U, 4U, 1U, 0U}) {
    SCOPED_TRACE(bits);
    nametable kept;
    interner table = bits == 0 ? interner(kept) : interner(1 << 20, bits);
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
    ASSERT_EQ(kept.size(), bits == 0 ? want.size() : 0);
    for (const auto& [name, id] : want) {
      ASSERT_EQ(table.name(id), name);
      if (bits == 0) {
        ASSERT_EQ(kept[id], name);
      }
    }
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

// Names that differ in one byte only, at each place of each length up to
// past two words, are told apart, also when their hashes are all equal, so
// that every name is compared with the others; each is then found again, in
// one batch longer than the loads run ahead. The same with the names kept in
// a nametable.
TEST(InternerTest, NamesDifferingInOneByteAreToldApart) {
  std::vector<std::string> names;
  for (std::size_t n = 0; n <= 24; ++n) {
    const std::string base(n, 'a');
    names.push_back(base);
    for (std::size_t at = 0; at < n; ++at) {
      names.push_back(base);
      names.back()[at] = 'b';
    }
  }
  std::vector<std::string_view> batch(names.begin(), names.end());
  batch.insert(batch.end(), names.rbegin(), names.rend());  // each one again, in turn
  std::vector<std::uint32_t> hashes;
  for (std::string_view name : batch) hashes.push_back(interner::hashof(name));
  for (int round = 0; round < 4; ++round) {
    const bool collide = round % 2 == 1, inatable = round >= 2;
    SCOPED_TRACE(round);
    const std::vector<std::uint32_t> given =
        collide ? std::vector<std::uint32_t>(batch.size(), 7) : hashes;
    nametable kept;
    interner table = inatable ? interner(kept) : interner(1 << 16);
    std::vector<std::uint32_t> got(batch.size());
    table.ids(batch, given.data(), got.data());
    ASSERT_EQ(table.count(), names.size());
    for (std::size_t i = 0; i < batch.size(); ++i) {
      SCOPED_TRACE(batch[i]);
      const std::size_t first = i < names.size() ? i : batch.size() - 1 - i;
      ASSERT_EQ(got[i], first);
      ASSERT_EQ(table.name(got[i]), batch[i]);
    }
  }
}

}  // namespace
