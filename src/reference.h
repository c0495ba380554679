// The straightforward closure and preservation test, kept to check the fast engine.
#ifndef DEPKEEPER_REFERENCE_H_
#define DEPKEEPER_REFERENCE_H_

#include <string>
#include <string_view>

#include "attrset.h"

namespace reference {

// The closure of x under deps, iteration by iteration: each iteration tests
// every waiting dependency against the set as it stood when the iteration
// began, and a dependency that fires leaves the waiting list.
attrset lezaras(const deplist& deps, const attrset& x);

// The preservation test, pass by pass: for each dependency, Z starts as its
// left set and grows by lezaras(deps, Z ∩ R) ∩ R for every sub-schema R in
// turn until a whole pass adds nothing; the right set must then lie in Z.
// Stops at the first dependency that is not preserved.
bool ispreserving(const decomposition& schemas, const deplist& deps);

// The whole report of the input `bytes` by the set-based reader and writer
// and the test above.
std::string report(std::string_view bytes);

}  // namespace reference

#endif  // DEPKEEPER_REFERENCE_H_
