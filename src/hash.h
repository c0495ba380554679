// The hashes of names and of id lists, shared by the readers and the engine.
#ifndef DEPKEEPER_HASH_H_
#define DEPKEEPER_HASH_H_

#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <string_view>

// Mixing constants: the golden ratio and two odd multipliers with good
// avalanche.
inline constexpr std::uint64_t kGolden = 0x9e3779b97f4a7c15ULL;
inline constexpr std::uint64_t kMixA = 0xff51afd7ed558ccdULL;
inline constexpr std::uint64_t kMixB = 0xc4ceb9fe1a85ec53ULL;

// A seed drawn once per run, so that names or sets whose hashes collide
// cannot be prepared in advance to crowd the tables.
inline std::uint64_t drawseed() {
  std::uint64_t s =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  try {
    std::random_device device;
    s ^= std::uint64_t{device()} << 32 ^ device();
  } catch (...) {
    // No entropy source: the clock alone still differs from run to run.
  }
  s = (s ^ (s >> 31)) * kMixA;
  return s ^ (s >> 29);
}
inline const std::uint64_t kRunSeed = drawseed();

// A hash of one name; tests pass another to make names collide.
using hashfn = std::uint64_t (*)(std::string_view);

inline std::uint64_t load64(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

inline std::uint64_t load32(const char* p) {
  std::uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

// Reads the name in whole words only, the last one or two of them
// overlapping the bytes before, so that no load has a length known only at
// run time; every load stays inside the name.
inline std::uint64_t hashname(std::string_view s) {
  const char* p = s.data();
  const std::size_t n = s.size();
  std::uint64_t h = (kRunSeed ^ n) * kGolden;
  if (n >= 8) {
    const char* last = p + n - 8;
    for (; p < last; p += 8) {
      h = (h ^ load64(p)) * kMixA;
      h ^= h >> 32;
    }
    h = (h ^ load64(last)) * kMixB;
  } else if (n >= 4) {
    h = (h ^ (load32(p) | load32(p + n - 4) << 32)) * kMixB;
  } else if (n > 0) {
    std::uint64_t w = static_cast<unsigned char>(p[0]) |
                      std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8 |
                      std::uint64_t{static_cast<unsigned char>(p[n - 1])} << 16;
    h = (h ^ w) * kMixB;
  }
  h ^= h >> 29;
  h *= kGolden;
  return h ^ (h >> 32);
}

#endif  // DEPKEEPER_HASH_H_
