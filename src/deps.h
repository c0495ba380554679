// Attribute closure and the dependency-preservation test.
#ifndef DEPKEEPER_DEPS_H_
#define DEPKEEPER_DEPS_H_

#include "attrset.h"

// Returns the closure of x under deps: every name that x determines through
// the dependencies, directly or by chains, together with x's own members.
// Neither deps nor x is changed.
attrset lezaras(const deplist& deps, const attrset& x);

// True when the decomposition preserves the dependencies: each dependency
// follows from the dependencies that hold within the single sub-schemas.
// An empty dependency list is preserved. Neither list is changed.
bool ispreserving(const decomposition& schemas, const deplist& deps);

#endif  // DEPKEEPER_DEPS_H_
