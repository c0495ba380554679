// The fast path from input bytes to report bytes: flat parsing, the buffered
// report sink and the whole report.
#ifndef DEPKEEPER_REPORT_H_
#define DEPKEEPER_REPORT_H_

#include <cstdint>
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

// Inputs from this size on are read by the set-based reader.
inline constexpr std::size_t kFlatLimit = std::size_t{1} << 32;

// Parses input bytes by the same rules as parseinput into ids that follow
// the first appearance of each name, each set in ascending name order;
// `bytes` must be shorter than kFlatLimit. Writes the first two sections of
// the report (as writereport) to `echo` on the way, when one is given.
flatinput parseflat(std::string_view bytes, reportsink* echo = nullptr);

// Writes the whole report of the input `bytes` to `out`: the sub-schemas, an
// empty line, the dependencies, an empty line and the verdict line, the same
// bytes as writereport and writeverdict give.
void writefastreport(std::string_view bytes, reportsink& out);

// The same, and frees `bytes` as soon as the first two sections are written,
// before the test needs its memory.
void writefastreport(std::string&& bytes, reportsink& out);

#endif  // DEPKEEPER_REPORT_H_
