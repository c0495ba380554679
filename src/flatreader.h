// The flat reader: input bytes to a flatinput of dense ids, echoing on the way.
#ifndef DEPKEEPER_FLATREADER_H_
#define DEPKEEPER_FLATREADER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "flatinput.h"
#include "nametable.h"
#include "reportsink.h"

// Told idle(from, to): the bytes in [from, to) are not needed for now; they
// may be read again later.
using idlebytes = std::function<void(std::size_t, std::size_t)>;

// Parses input bytes of any size by the grammar of lines.h into ids that
// follow the first appearance of each name, each set in ascending name order.
// Writes the first two sections of the report (as writereport) to `echo` on
// the way, when one is given. When `names` is given, it receives the name of
// each id, in id order; a long one as a view into `bytes`. Calls `idle`,
// when given, now and then, on the bytes it has looked at and does not need
// for now: a mapped input's pages can be handed back. Throws std::bad_alloc when the ids
// or the sets of the input would number 2^32 or more.
flatinput parseflat(std::string_view bytes, reportsink* echo = nullptr, nametable* names = nullptr,
                    const idlebytes& idle = {});

// The same reading for the decision alone: when the dependency block is small
// next to the sub-schema block, its names are read first, and the sub-schemas
// keep only those names (and are left out when none is left). A name that no
// dependency holds never joins Z nor changes a closure, so the verdict is the
// one of parseflat's input; the echo is the same bytes. Ids are dense but
// need not follow the first appearance.
flatinput parsefordecision(std::string_view bytes, reportsink* echo = nullptr,
                           const idlebytes& idle = {});

#endif  // DEPKEEPER_FLATREADER_H_
