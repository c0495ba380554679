// An independent check of an explanation: every claim replayed with the
// straightforward closure on the input read into sets.
#ifndef DEPKEEPER_CERTIFICATE_H_
#define DEPKEEPER_CERTIFICATE_H_

#include <string>

#include "explain.h"
#include "files.h"

// Checks `ex` against `in`, the same input read by parseinput: the echoed
// lists, and for each dependency its reason. A trivial one has its right set
// in its left set; one inside names the first sub-schema holding both sides;
// a derivation grows Z from the left set, each sub-schema step adding only
// members of closure(Z ∩ R) ∩ R that Z lacks and each cited dependency being
// earlier, derived or inside, with its left set in Z, until the right set is
// in Z; a lost one names the Z that the sub-schemas reach (it holds the left
// set and no sub-schema grows it), the right-set members it misses, and a
// repair sub-schema that would preserve it. The verdict must be the
// reference's. Returns what failed first, or nothing.
std::string checkcertificate(const input& in, const explanation& ex);

#endif  // DEPKEEPER_CERTIFICATE_H_
