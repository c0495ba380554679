// The match path: reads the input in stretches, echoes it, and settles the
// verdict when every dependency matches one whole sub-schema.
#ifndef DEPKEEPER_MATCHPATH_H_
#define DEPKEEPER_MATCHPATH_H_

#include <functional>
#include <string_view>

#include "reportsink.h"
#include "tuning.h"

// Writes the first two sections of the report of `bytes` to `out` (the same
// bytes as writereport) and returns whether every dependency was settled by a
// match: its right side lies in its left side, or its two sides together have
// exactly the names of one whole sub-schema. Both kinds are preserved, so true
// means "fuggosegorzo"; false decides nothing. Inputs from tuning.splitfrom on
// are cut at line starts into stretches of about tuning.stretch bytes, which
// two threads read in turn while the stretches already read are written and
// matched in input order. `bytes` must be shorter than 2^30 bytes. Once
// changed(), when given, answers true (it is asked between stretches, from
// either thread), the reading stops and the answer is false.
bool matchecho(std::string_view bytes, reportsink& out, const reporttuning& tuning,
               const std::function<bool()>& changed = {});

#endif  // DEPKEEPER_MATCHPATH_H_
