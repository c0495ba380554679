// Names as views of the input: byte order, equality, sorted name lists and a
// cursor over an echoed name list. The match path works on these without ids.
#ifndef DEPKEEPER_NAMES_H_
#define DEPKEEPER_NAMES_H_

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

#include "lines.h"

// Byte order and equality of names, as loops: names are short, and a library
// call per comparison costs more than the comparison.
inline bool before(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
  }
  return a.size() < b.size();
}

inline bool same(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// The sorted, distinct names of a name list.
inline std::vector<std::string_view> sortednames(std::string_view text) {
  std::vector<std::string_view> names;
  eachname(text, [&](std::string_view name) { names.push_back(name); });
  std::sort(names.begin(), names.end(), before);
  names.erase(std::unique(names.begin(), names.end(), same), names.end());
  return names;
}

// The names of an echoed set in order; `text` never ends with a comma.
class namecursor {
 public:
  explicit namecursor(std::string_view text)
      : p_(text.data()), end_(text.data() + text.size()), more_(!text.empty()) {
    cut();
  }
  bool more() const { return more_; }
  std::string_view peek() const { return name_; }
  void next() {
    more_ = p_ < end_;
    if (more_) {
      ++p_;
      cut();
    }
  }

 private:
  // Takes the name that starts at p_ and leaves p_ on the comma after it.
  void cut() {
    const char* start = p_;
    while (p_ < end_ && *p_ != ',') ++p_;
    name_ = {start, static_cast<std::size_t>(p_ - start)};
  }

  const char* p_;
  const char* end_;
  bool more_;
  std::string_view name_;
};

#endif  // DEPKEEPER_NAMES_H_
