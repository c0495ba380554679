#include "lines.h"

deptext splitdependency(std::string_view line) {
  // A byte loop: lines are short, and a two-character set search per line
  // costs more than the loop on large inputs.
  std::size_t sep = std::string_view::npos;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '-' || line[i] == '>') {
      sep = i;
      break;
    }
  }
  return splitdependencyat(line, sep);
}
