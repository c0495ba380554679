// Open dependencies settled by descent along verified single-attribute dependencies.
#ifndef DEPKEEPER_DESCENT_H_
#define DEPKEEPER_DESCENT_H_

#include <cstddef>
#include <cstdint>
#include <span>

#include "flatinput.h"

// The graph has an edge a -> b for every dependency marked in `verified`
// whose left set is {a} and whose right set holds b: b lies in the Z of a,
// and so does the Z of b. One depth-first walk of it, from the attributes
// that no edge enters first, numbers every attribute so that the ones below
// a in the walk's tree form an interval.
//
// Marks in `verified` each dependency neither `dropped` nor verified, with at
// most four members in its left set, whose every right member outside the
// left set lies below some member of the left set. Each such member is in the
// Z of the left set, so the dependency holds. A member reached only by an edge
// outside the tree is not found, so dependencies stay open that a search would
// verify. Returns the number of dependencies still open. `dropped` and
// `verified` hold a flag per dependency of `in`.
std::size_t verifybydescent(const flatinput& in, std::span<const std::uint8_t> dropped,
                            std::span<std::uint8_t> verified);

#endif  // DEPKEEPER_DESCENT_H_
