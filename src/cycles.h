// Open dependencies settled by cycles of single-attribute dependencies.
#ifndef DEPKEEPER_CYCLES_H_
#define DEPKEEPER_CYCLES_H_

#include <cstddef>
#include <cstdint>
#include <span>

#include "flatinput.h"

// Two members a and b of one sub-schema that follow from each other through
// dependencies of one left member (one strongly connected component of the
// graph with an edge a -> b for each dependency not `dropped` whose left set
// is {a} and whose right set holds b) grow the same Z: the step on that
// sub-schema from a Z that holds one adds the other. Joined pair by pair
// across the sub-schemas, they make classes of attributes that grow one Z.
//
// Marks in `verified` each dependency neither `dropped` nor verified, with at
// most four members in its left set, whose every right member outside the
// left set lies in the class of a member of the left set: a cycle of
// dependencies closed by the dependency itself, each step of which lies in a
// sub-schema, is settled without a search. Returns the number of
// dependencies still open. `dropped` and `verified` hold a flag per
// dependency of `in`.
std::size_t verifybycycles(const flatinput& in, std::span<const std::uint8_t> dropped,
                           std::span<std::uint8_t> verified);

#endif  // DEPKEEPER_CYCLES_H_
