// A decomposition and a dependency list as flat arrays of dense attribute ids.
#ifndef DEPKEEPER_FLATINPUT_H_
#define DEPKEEPER_FLATINPUT_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Sets of ids one after the other in a vector of 32-bit ids (`Vector`, which
// may take its memory from any allocator): set k holds ids[start[k]] ..
// ids[start[k + 1] - 1].
template <class Vector>
struct idsets {
  Vector ids;
  Vector start{0};

  std::size_t count() const { return start.size() - 1; }
  std::span<const std::uint32_t> set(std::size_t k) const {
    return {ids.data() + start[k], ids.data() + start[k + 1]};
  }
  // Appends a set made of the ids pushed since the last call.
  void closeset() { start.push_back(static_cast<std::uint32_t>(ids.size())); }
};

// The sub-schemas are sets 0 .. nschemas - 1; dependency j has its left set
// at nschemas + 2j and its right set at nschemas + 2j + 1. Every id is below
// nattrs and no set repeats an id; the order inside a set does not matter.
// There are fewer than 2^32 ids in all.
struct flatinput : idsets<std::vector<std::uint32_t>> {
  std::uint32_t nattrs = 0;
  std::uint32_t nschemas = 0;

  std::size_t ndeps() const { return (count() - nschemas) / 2; }
  std::span<const std::uint32_t> schema(std::size_t k) const { return set(k); }
  std::span<const std::uint32_t> left(std::size_t j) const { return set(nschemas + 2 * j); }
  std::span<const std::uint32_t> right(std::size_t j) const { return set(nschemas + 2 * j + 1); }
};

#endif  // DEPKEEPER_FLATINPUT_H_
