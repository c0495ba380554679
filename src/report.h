// The whole report from the input's bytes: picks the path that reads and
// decides, and writes the verdict.
#ifndef DEPKEEPER_REPORT_H_
#define DEPKEEPER_REPORT_H_

#include <functional>
#include <string_view>

#include "reportsink.h"

// How the verdict was reached: every dependency matched one whole sub-schema
// (or lies in its own left side), or the engine decided.
enum class verdictpath { matched, engine };

// Writes the whole report of the input `bytes` to `out`: the sub-schemas, an
// empty line, the dependencies, an empty line and the verdict line, the same
// bytes as writereport and writeverdict give. Calls release(), when given, as
// soon as `bytes` are no longer needed, before the engine needs its memory.
verdictpath makereport(std::string_view bytes, reportsink& out,
                       const std::function<void()>& release = {});

#endif  // DEPKEEPER_REPORT_H_
