// A renumbering of a flatinput that puts attributes and sets that meet close together.
#ifndef DEPKEEPER_LOCALORDER_H_
#define DEPKEEPER_LOCALORDER_H_

#include <cstdint>
#include <span>
#include <vector>

#include "flatinput.h"
#include "idlists.h"
#include "pages.h"

// The sub-schemas and the dependencies marked in `keep` (one flag each),
// renumbered: sub-schemas in the order of a breadth-first walk that goes from
// each attribute to the sub-schemas that hold it, attributes in the order the
// walk meets them, and dependencies by the new id of their first member. A
// search, which follows shared sub-schemas and the dependencies inside them,
// then reads memory close to what it read last, whatever the order of the
// input's lines and names. Attributes that only dependencies left out hold
// are dropped. `byschema` lists the sub-schemas of each attribute of `in`;
// it is released as soon as the walk is done with it.
struct localinput {
  flatinput in;
  // The new id of each attribute of the given input, kNoId for those dropped.
  pagesvector<std::uint32_t> newid;
  pagesvector<std::uint32_t> dep;  // the dependency of the given input that each one is
};

inline constexpr std::uint32_t kNoId = ~std::uint32_t{0};

localinput localorder(const flatinput& in, keyedlists byschema, std::span<const std::uint8_t> keep);

#endif  // DEPKEEPER_LOCALORDER_H_
