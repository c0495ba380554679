// The whole report from the input's bytes: picks the path that reads and
// decides, and writes the verdict.
#ifndef DEPKEEPER_REPORT_H_
#define DEPKEEPER_REPORT_H_

#include <cstddef>
#include <functional>
#include <string_view>

#include "reportsink.h"

// How the verdict was reached: every dependency matched one whole sub-schema
// (or lies in its own left side), or the engine decided; or the input
// changed while it was read and no verdict was written.
enum class verdictpath { matched, engine, abandoned };

// Writes the whole report of the input `bytes` to `out`: the sub-schemas, an
// empty line, the dependencies, an empty line and the verdict line, the same
// bytes as writereport and writeverdict give. Calls release(), when given, as
// soon as `bytes` are no longer needed, before the engine needs its memory.
// When changed(), asked now and then while the bytes are read and before the
// decision, says that the bytes are no longer the input's, the rest is left
// unread and undecided and what was written is not a report. Calls
// idle(from, to), when given, now and then while the bytes are read for the
// last time: the bytes in [from, to) are not needed for now.
verdictpath makereport(std::string_view bytes, reportsink& out,
                       const std::function<void()>& release = {},
                       const std::function<bool()>& changed = {},
                       const std::function<void(std::size_t, std::size_t)>& idle = {});

#endif  // DEPKEEPER_REPORT_H_
