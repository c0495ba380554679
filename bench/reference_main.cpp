// The tool built on the straightforward reader, test and writer, for comparison.
#include <fstream>
#include <optional>

#include "fileio.h"
#include "files.h"
#include "reference.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::optional<std::string> bytes = readfile(argv[1]);
  if (!bytes) return 1;
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << reference::report(*bytes);
  out.close();
  return out ? 0 : 1;
}
