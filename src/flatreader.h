// The flat reader: input bytes to a flatinput of dense ids, echoing on the way.
#ifndef DEPKEEPER_FLATREADER_H_
#define DEPKEEPER_FLATREADER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "flatinput.h"
#include "reportsink.h"

// depkeeper-explain reads inputs from this size on with the set-based reader.
// The flat reader takes inputs of any size.
inline constexpr std::uint64_t kFlatLimit = std::uint64_t{1} << 32;

// Parses input bytes of any size by the grammar of lines.h into ids that
// follow the first appearance of each name, each set in ascending name order.
// Writes the first two sections of the report (as writereport) to `echo` on
// the way, when one is given. When `names` is given, it receives the name of
// each id, in id order, as a view into `bytes`. When `done` is given, it is
// called now and then with an offset before which the bytes are read and no
// longer needed. Throws std::bad_alloc when the ids or the sets of the input
// would number 2^32 or more.
flatinput parseflat(std::string_view bytes, reportsink* echo = nullptr,
                    std::vector<std::string_view>* names = nullptr,
                    const std::function<void(std::size_t)>& done = {});

#endif  // DEPKEEPER_FLATREADER_H_
