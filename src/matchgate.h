// The check before matching: whether a large input is worth the match path.
#ifndef DEPKEEPER_MATCHGATE_H_
#define DEPKEEPER_MATCHGATE_H_

#include <string_view>

// True when the first dependency of `bytes` that lies outside its own left side,
// and the last line of the input, each have exactly the names of one whole
// sub-schema near the start or the end of the sub-schema block. Takes well under
// a millisecond on inputs of any size. Picks whether a large input tries the
// match path; never changes a report.
bool worthmatching(std::string_view bytes);

#endif  // DEPKEEPER_MATCHGATE_H_
