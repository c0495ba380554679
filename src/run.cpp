#include "run.h"

#include <new>
#include <optional>
#include <utility>

#include "fileio.h"
#include "report.h"
#include "reportsink.h"

namespace {

// Echo, decision and verdict: the whole report, in large blocks. The input is
// freed as soon as the report no longer needs it, unless it is to be `kept`;
// the reading stops early once the input is known to have changed.
runresult writereport(filebytes& input, reportfile& report, bool kept) {
  try {
    reportsink out([&](std::string_view block) { return report.write(block); });
    auto release = [&] {
      if (!kept) input.release();
    };
    makereport(
        input.view(), out, release, [&] { return input.shrank(); },
        [&](std::size_t from, std::size_t to) { input.handback(from, to); });
    bool written = out.finish();
    release();
    // No report of bytes that were not the file's.
    if (input.shrank()) return runresult::inputfailed;
    return written ? runresult::complete : runresult::outputfailed;
  } catch (const std::bad_alloc&) {
    return runresult::outofmemory;
  }
}

}  // namespace

runresult run(const std::filesystem::path& inpath, const std::filesystem::path& outpath) {
  try {
    // Reading: the input's bytes, mapped or read.
    std::optional<filebytes> input = loadfile(inpath);
    if (!input) return runresult::inputfailed;
    return runwith(std::move(*input), outpath);
  } catch (const std::bad_alloc&) {
    return runresult::outofmemory;
  }
}

runresult runwith(filebytes input, const std::filesystem::path& outpath) {
  // Report creation. A report that is the input itself gets the input copied
  // into memory before it is emptied, and keeps it to put it back should the
  // run fail.
  std::optional<reportfile> report = reportfile::open(outpath);
  if (!report) return runresult::outputfailed;
  const bool same = report->holds(input);
  if (same) {
    input.detach();
    if (input.shrank()) return runresult::inputfailed;
  }
  if (!report->empty()) return runresult::outputfailed;

  runresult result = writereport(input, *report, same);
  if (result == runresult::complete)
    return report->close() ? runresult::complete : runresult::outputfailed;
  // A failed run leaves the input where it was, or no more of the report than
  // was written before the failure: never a report that looks complete. What
  // an input that changed gave is not left at all.
  if (same) {
    report->restore(input.view());
  } else {
    report->abandon(result == runresult::inputfailed);
  }
  return result;
}

const char* failuremessage(runresult result) {
  switch (result) {
    case runresult::complete:
      return nullptr;
    case runresult::inputfailed:
      return "Input error!";
    case runresult::outofmemory:
      return "Out of memory!";
    case runresult::outputfailed:
      break;
  }
  return "Output error!";
}
