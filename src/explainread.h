// The explanation's reader: input bytes to flat ids, finding most dependency
// names by their text in a nearby sub-schema instead of in the name table.
#ifndef DEPKEEPER_EXPLAINREAD_H_
#define DEPKEEPER_EXPLAINREAD_H_

#include <string_view>
#include <vector>

#include "flatinput.h"

// Reads `bytes` by the input grammar into the same flatinput as parseflat
// gives (the same ids, in order of first appearance; each set in ascending
// name order) and the name of each id, as a view into `bytes`, into `names`.
// `bytes` must outlive the names. Throws std::bad_alloc when the ids or the
// sets would number 2^32 or more.
//
// Dependency lists tend to follow the sub-schemas: a dependency's names are
// looked for by text in the sub-schema a cursor stands at and in the next
// one, and only names found in neither go through the name table.
flatinput readexplained(std::string_view bytes, std::vector<std::string_view>& names);

#endif  // DEPKEEPER_EXPLAINREAD_H_
