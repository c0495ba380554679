#include "explainrun.h"

#include <new>
#include <string_view>
#include <utility>

#include "explain.h"
#include "explainwrite.h"
#include "fileio.h"
#include "reportsink.h"
#include "writebehind.h"

namespace {

runresult explainfile(const std::optional<std::filesystem::path>& inpath, std::FILE* in,
                      explainform form, std::FILE* out) {
  std::optional<filebytes> input;
  if (inpath) {
    input = loadfile(*inpath);
  } else if (std::optional<std::string> text = readrest(in, std::nullopt)) {
    input.emplace(std::move(*text));
  }
  if (!input) return runresult::inputfailed;

  // The system's copy of each block into the output takes a tenth of the
  // run's time at 10^6 dependencies: it is done on a thread of its own.
  writebehind behind(out);
  reportsink sink([&](std::string_view block) { return behind.put(block); });
  // Each run of dependencies is written on a second thread while the next is
  // explained, and its steps are dropped then. The names are views into the
  // input, which stays until the last byte is out.
  explainwriter writer(form, sink);
  const explanation ex = explain(
      input->view(),
      [&](const explanation& part, std::size_t from, std::size_t to) {
        if (to == 0) writer.head(part);
        writer.dependencies(part, from, to);
      },
      handing::beside);
  writer.tail(ex);
  bool written = sink.finish();
  written = behind.finish() && written;
  written = std::fflush(out) == 0 && written && !std::ferror(out);
  input->release();
  if (input->shrank()) return runresult::inputfailed;
  return written ? runresult::complete : runresult::outputfailed;
}

}  // namespace

runresult explainrun(const std::optional<std::filesystem::path>& inpath, std::FILE* in,
                     explainform form, std::FILE* out) {
  try {
    return explainfile(inpath, in, form, out);
  } catch (const std::bad_alloc&) {
    return runresult::outofmemory;
  }
}
