// Attributes that imply each other through single-attribute dependencies.
#ifndef DEPKEEPER_COMPONENTS_H_
#define DEPKEEPER_COMPONENTS_H_

#include <cstdint>
#include <vector>

#include "closure.h"
#include "flatinput.h"
#include "idlists.h"

// The strongly connected components of the graph with an edge a -> b for every
// dependency whose left set outside E is {a} and whose right set holds b.
// Attributes of one component have the same closure.
struct componentmap {
  packedids of;      // the component of each attribute
  smallcounts size;  // the number of attributes in each component, up to 3
};

// `fc` must be the closure of `in`; its scratch arrays are not used.
componentmap components(const flatinput& in, const fclosure& fc);

#endif  // DEPKEEPER_COMPONENTS_H_
