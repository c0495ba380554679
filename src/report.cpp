#include "report.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "engine.h"
#include "files.h"
#include "flatreader.h"
#include "lines.h"
#include "matchgate.h"
#include "matchpath.h"
#include "report_testing.h"

namespace {

// Inputs from this size on are read in one part and by the flat path only.
constexpr std::uint64_t kMatchLimit = std::uint64_t{1} << 30;

#ifdef __GLIBC__
// The match path's many small blocks are free when it could not decide; hand
// them back before the engine needs its memory, so that the two do not add up.
void returnfreememory() { malloc_trim(0); }
#else
void returnfreememory() {}
#endif

void verdict(reportsink& out, bool preserving) {
  out.put(verdictline(preserving));
  out.put(kLineEnd);
}

// What the run lends the report path: the release of the bytes, the
// question whether they are still the input's, and the release of bytes not
// needed for now.
struct hooks {
  const std::function<void()>& release;
  const std::function<bool()>& changed;
  const idlebytes& idle;

  void free() const {
    if (release) release();
  }
  bool gone() const { return changed && changed(); }
};

// The flat path: the ids, with the echo in the same pass unless the match
// path wrote it already, then the engine.
verdictpath flatreport(std::string_view bytes, reportsink& out, const hooks& with, bool echo) {
  flatinput in = parsefordecision(bytes, echo ? &out : nullptr, with.idle);
  with.free();
  if (with.gone()) return verdictpath::abandoned;
  verdict(out, flatpreserving(std::move(in)));
  return verdictpath::engine;
}

// The match path, and the engine after it when matching alone cannot decide;
// the echo is then written already.
verdictpath matchreport(std::string_view bytes, reportsink& out, const reporttuning& tuning,
                        const hooks& with) {
  if (matchecho(bytes, out, tuning, with.changed)) {
    with.free();
    verdict(out, true);
    return verdictpath::matched;
  }
  if (with.gone()) return verdictpath::abandoned;
  returnfreememory();
  return flatreport(bytes, out, with, false);
}

verdictpath pickpath(std::string_view bytes, reportsink& out, const reporttuning& tuning,
                     const hooks& with) {
  if (bytes.size() < kMatchLimit && (bytes.size() < tuning.gatefrom || worthmatching(bytes)))
    return matchreport(bytes, out, tuning, with);
  return flatreport(bytes, out, with, true);
}

}  // namespace

verdictpath makereport(std::string_view bytes, reportsink& out,
                       const std::function<void()>& release, const std::function<bool()>& changed,
                       const idlebytes& idle) {
  return pickpath(bytes, out, reporttuning{}, {release, changed, idle});
}

verdictpath makereport(std::string_view bytes, reportsink& out, const reporttuning& tuning) {
  const std::function<void()> release;
  const std::function<bool()> changed;
  const idlebytes idle;
  return pickpath(bytes, out, tuning, {release, changed, idle});
}
