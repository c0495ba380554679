// The flat reader: input bytes to a flatinput of dense ids, echoing on the way.
#ifndef DEPKEEPER_FLATREADER_H_
#define DEPKEEPER_FLATREADER_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "flatinput.h"
#include "reportsink.h"

// Inputs from this size on are read by the set-based reader: the flat reader
// keeps 32-bit offsets into the input.
inline constexpr std::uint64_t kFlatLimit = std::uint64_t{1} << 32;

// Parses input bytes by the grammar of lines.h into ids that follow the first
// appearance of each name, each set in ascending name order; `bytes` must be
// shorter than kFlatLimit. Writes the first two sections of the report (as
// writereport) to `echo` on the way, when one is given. When `names` is given,
// it receives the name of each id, in id order, as a view into `bytes`.
flatinput parseflat(std::string_view bytes, reportsink* echo = nullptr,
                    std::vector<std::string_view>* names = nullptr);

#endif  // DEPKEEPER_FLATREADER_H_
