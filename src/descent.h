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
// most four members in its left set, whose every right member b outside the
// left set
// - lies below a member of the left set, or below the end of one of that
//   member's first eight edges: b lies in the Z of that member; or
// - when the left set is {a}, lies above a. The path of the tree from b down
//   to a and the dependency itself make a cycle, so each attribute of the
//   path follows from every other. Each edge of the path lies inside a
//   sub-schema, whose step from a Z that holds the edge's lower end adds its
//   upper end; so the Z of a holds the whole path, up to b.
// A member reached only by edges outside the tree is not found, so
// dependencies stay open that a search would verify. Returns the number of
// dependencies still open. `dropped` and `verified` hold a flag per
// dependency of `in`, and each dependency marked in `verified` must lie
// inside a sub-schema.
std::size_t verifybydescent(const flatinput& in, std::span<const std::uint8_t> dropped,
                            std::span<std::uint8_t> verified);

#endif  // DEPKEEPER_DESCENT_H_
