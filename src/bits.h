// Sets of ids kept as a bit per id in words of 64: the marks that inner loops
// test, where a byte per id would miss the cache eight times as often.
#ifndef DEPKEEPER_BITS_H_
#define DEPKEEPER_BITS_H_

#include <cstddef>
#include <cstdint>
#include <span>

// Whether id i is in the set; i must lie below 64 times the words.
inline bool hasbit(std::span<const std::uint64_t> bits, std::size_t i) {
  return (bits[i / 64] >> (i % 64)) & 1;
}

// Puts id i in the set; i must lie below 64 times the words.
inline void setbit(std::span<std::uint64_t> bits, std::size_t i) {
  bits[i / 64] |= std::uint64_t{1} << (i % 64);
}

#endif  // DEPKEEPER_BITS_H_
