// depkeeper: decides whether a decomposition preserves functional dependencies.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <utility>

#include "files.h"

namespace {

int fail(const char* message) {
  std::fputs(message, stderr);
  return 1;
}

int run(const std::filesystem::path& inpath, const std::filesystem::path& outpath) {
  std::optional<filebytes> bytes = loadfile(inpath);
  if (!bytes) return fail("Input error!");
  switch (writereportfile(outpath, std::move(*bytes))) {
    case reportresult::written:
      return 0;
    case reportresult::inputchanged:
      return fail("Input error!");
    case reportresult::outputfailed:
      break;
  }
  return fail("Output error!");
}

}  // namespace

// On Windows the arguments arrive as UTF-16 through wmain, so a file name outside
// the ANSI code page opens as typed; std::filesystem::path takes either form.
#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
#else
int main(int argc, char** argv) {
#endif
  if (argc != 3)
    return fail("Missing parameters!\nUse the program as: depkeeper input.txt output.txt");
  return run(argv[1], argv[2]);
}
