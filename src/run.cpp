#include "run.h"

#include <optional>
#include <utility>

#include "fileio.h"
#include "report.h"
#include "reportsink.h"

runresult run(const std::filesystem::path& inpath, const std::filesystem::path& outpath) {
  // Reading: the input's bytes, mapped or read.
  std::optional<filebytes> input = loadfile(inpath);
  if (!input) return runresult::inputfailed;
  return runwith(std::move(*input), outpath);
}

runresult runwith(filebytes input, const std::filesystem::path& outpath) {
  // Report creation. A report that is the input itself gets the input copied
  // into memory before it is written over.
  std::optional<reportfile> report = reportfile::open(outpath);
  if (!report) return runresult::outputfailed;
  if (report->holds(input)) input.detach();

  // Echo, decision and verdict: the whole report, in large blocks. The input
  // is freed as soon as the report no longer needs it.
  reportsink out([&](std::string_view block) { return report->write(block); });
  makereport(input.view(), out, [&] { input.release(); });
  bool written = out.finish();
  input.release();

  // No report of bytes that were not the file's.
  if (input.shrank()) return report->discard() ? runresult::inputfailed : runresult::outputfailed;
  return report->close() && written ? runresult::complete : runresult::outputfailed;
}
