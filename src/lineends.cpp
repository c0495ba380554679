#include "lineends.h"

#include <algorithm>
#include <cstddef>

void tocrlf(std::string& report) {
  const std::size_t feeds =
      static_cast<std::size_t>(std::count(report.begin(), report.end(), '\n'));
  if (feeds == 0) return;
  std::size_t from = report.size();
  report.resize(report.size() + feeds);
  // From the back, so that every byte moves once and none is overwritten
  // before it has moved.
  std::size_t to = report.size();
  while (from > 0) {
    char c = report[--from];
    report[--to] = c;
    if (c == '\n') report[--to] = '\r';
  }
}
