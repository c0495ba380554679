// The fast dependency-preservation test over attributes interned as dense ids.
#ifndef DEPKEEPER_ENGINE_H_
#define DEPKEEPER_ENGINE_H_

#include <cstddef>

#include "flatinput.h"

// The work budget of the first round of searches; each round after has four
// times the one before.
inline constexpr std::size_t kFirstBudget = 64;

// True when the decomposition of `in` preserves its dependencies; the same
// verdict as the pass-by-pass test, for every input and every budget. Tests
// pass small budgets to reach the later rounds on small inputs. The input is
// taken by value: a caller that moves it in lets it be released before the
// searches.
bool flatpreserving(flatinput in, std::size_t firstbudget = kFirstBudget);

#endif  // DEPKEEPER_ENGINE_H_
