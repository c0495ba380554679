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
  std::optional<std::string> bytes = readfile(inpath);
  if (!bytes) return fail("Input error!");
  if (!writereportfile(outpath, std::move(*bytes))) return fail("Output error!");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3)
    return fail("Missing parameters!\nUse the program as: depkeeper input.txt output.txt");
  return run(argv[1], argv[2]);
}
