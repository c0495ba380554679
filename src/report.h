// The fast path from input bytes to report bytes: flat parsing, the buffered
// report sink and the whole report.
#ifndef DEPKEEPER_REPORT_H_
#define DEPKEEPER_REPORT_H_

#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine.h"

// Collects report bytes in one buffer and hands them on in large blocks.
class reportsink {
 public:
  // `flush` takes one block and returns false when it could not be written.
  explicit reportsink(std::function<bool(std::string_view)> flush, std::size_t block = 1 << 16);

  void put(std::string_view text) {
    if (text.size() > buf_.size() - used_) {
      spill(text);
      return;
    }
    std::memcpy(buf_.data() + used_, text.data(), text.size());
    used_ += text.size();
  }

  // Hands on what is left. False when any block could not be written.
  bool finish();

 private:
  void spill(std::string_view text);

  std::function<bool(std::string_view)> flush_;
  std::string buf_;
  std::size_t used_ = 0;
  bool ok_ = true;
};

// An input file as flat id arrays. Attribute k is named names[k], a view into
// the parsed bytes; ids follow first appearance. Each set lists its members
// once, in ascending name order.
struct flatparse {
  flatinput flat;
  std::vector<std::string_view> names;
};

// Parses input bytes by the same rules as parseinput. The views in the result
// point into `bytes`.
flatparse parseflat(std::string_view bytes);

// Writes the whole report of the input `bytes` to `out`: the sub-schemas, an
// empty line, the dependencies, an empty line and the verdict line, the same
// bytes as writereport and writeverdict give.
void writefastreport(std::string_view bytes, reportsink& out);

#endif  // DEPKEEPER_REPORT_H_
