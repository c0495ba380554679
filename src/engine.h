// The fast dependency-preservation test over attributes interned as dense ids.
#ifndef DEPKEEPER_ENGINE_H_
#define DEPKEEPER_ENGINE_H_

#include "flatinput.h"

// True when the decomposition of `in` preserves its dependencies; the same
// verdict as the pass-by-pass test, for every input.
bool flatpreserving(const flatinput& in);

#endif  // DEPKEEPER_ENGINE_H_
