// Attributes that imply each other through single-attribute dependencies.
#ifndef DEPKEEPER_COMPONENTS_H_
#define DEPKEEPER_COMPONENTS_H_

#include <cstdint>
#include <span>
#include <vector>

#include "closure.h"
#include "flatinput.h"
#include "idlists.h"
#include "pages.h"

// The strongly connected components of the graph with an edge a -> b for every
// dependency whose left set outside E is {a} and whose right set holds b.
// Attributes of one component have the same closure.
struct componentmap {
  packedids of;      // the component of each attribute
  smallcounts size;  // the number of attributes in each component, up to 3
};

// `fc` must be the closure of `in`; its scratch arrays are not used.
componentmap components(const flatinput& in, const fclosure& fc);

// The components, and the attributes in the order of their components, each
// component's in the order a depth-first walk along the edges met them: a
// cycle of single-attribute dependencies is listed along the cycle.
struct walkedcomponents {
  componentmap comps;
  pagesvector<std::uint32_t> order;
};
walkedcomponents walkcomponents(const flatinput& in, const fclosure& fc);

// Attributes from which the same Z grows: the strongly connected components
// of the graph with an edge a -> b for every dependency marked in `verified`
// whose left set outside E ∩ U (`eu`, a bit per attribute) is {a} and whose
// right set holds b. Each such dependency holds, so b lies in the Z of a.
// Gives, for each attribute, the lowest attribute of its component; nothing
// when every component is a single attribute. These components lie within
// those of `comps` (the components of `in`), so only attributes of the
// larger ones of those are looked at.
pagesvector<std::uint32_t> samez(const flatinput& in, std::span<const std::uint8_t> verified,
                                 std::span<const std::uint64_t> eu, const componentmap& comps);

#endif  // DEPKEEPER_COMPONENTS_H_
