// The tool built on the straightforward reader, test and writer, for comparison.
#include <cstdio>
#include <fstream>
#include <optional>

#include "files.h"
#include "reference.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::optional<input> in = readinput(argv[1]);
  if (!in) return 1;
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  writereport(out, in->schemas, in->deps);
  writeverdict(out, reference::ispreserving(in->schemas, in->deps));
  out.close();
  return out ? 0 : 1;
}
