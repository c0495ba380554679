// The sizes and the name hash that choose how the report path reads an input.
// The tool uses the defaults; tests change them to reach every path on small
// inputs.
#ifndef DEPKEEPER_TUNING_H_
#define DEPKEEPER_TUNING_H_

#include <cstddef>

#include "hash.h"

// Inputs from this size on are read in stretches by two threads.
inline constexpr std::size_t kSplitFrom = std::size_t{4} << 20;

// The two threads take stretches of about this many bytes in turn.
inline constexpr std::size_t kStretch = std::size_t{2} << 20;

struct reporttuning {
  std::size_t splitfrom = kSplitFrom;  // inputs from this size on use two threads
  std::size_t stretch = kStretch;      // the size of the stretches the threads take
  // Inputs from this size on try the match path only when worthmatching says so.
  std::size_t gatefrom = kSplitFrom;
  hashfn namehash = nullptr;  // the hash of one name; null for hashname
};

#endif  // DEPKEEPER_TUNING_H_
