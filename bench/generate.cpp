// Writes a generated benchmark input to standard output: generate FAMILY N [SEED].
#include <cstdio>
#include <string>

#include "workloads.h"

int main(int argc, char** argv) {
  std::string text;
  if (argc == 3 || argc == 4)
    text = workload(argv[1], std::stoul(argv[2]), argc == 4 ? std::stoul(argv[3]) : 1);
  if (text.empty()) {
    std::fputs("Use as: depkeeper_generate FAMILY N [SEED], FAMILY one of:", stderr);
    for (std::string_view f : families()) std::fprintf(stderr, " %.*s", int(f.size()), f.data());
    std::fputs("\n", stderr);
    return 2;
  }
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
}
