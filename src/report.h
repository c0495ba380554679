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

// Collects report bytes in one buffer and hands them on in large blocks; a
// text of a block or more is handed on as it is.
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

// Inputs from this size on are read in one part and by the id-based reader only.
inline constexpr std::size_t kExactLimit = std::size_t{1} << 30;

// Inputs from this size on are read in stretches by two threads.
inline constexpr std::size_t kSplitFrom = std::size_t{4} << 20;

// The two threads take stretches of about this many bytes in turn.
inline constexpr std::size_t kChunk = std::size_t{2} << 20;

using hashfn = std::uint64_t (*)(std::string_view);

// Settings of writefastreport that tests change.
struct fastoptions {
  std::size_t splitfrom = kSplitFrom;  // inputs from this size on use two threads
  hashfn namehash = nullptr;           // the hash of one name; null for the built-in one
  // Inputs from this size on try the match path only when their first
  // dependency that needs a match equals a whole sub-schema.
  std::size_t gatefrom = kSplitFrom;
  std::size_t chunk = kChunk;  // the size of the stretches that the threads take
};

// True when the first dependency of `bytes` that lies outside its own left side
// has exactly the names of one whole sub-schema. Picks whether a large input
// tries the match path; never changes a report.
bool worthmatching(std::string_view bytes);

// How the verdict was reached: every dependency matched one whole sub-schema
// (or lies in its own left side), or the full engine decided.
enum class verdictpath { matched, engine };

// Writes the whole report of the input `bytes` to `out`: the sub-schemas, an
// empty line, the dependencies, an empty line and the verdict line, the same
// bytes as writereport and writeverdict give.
verdictpath writefastreport(std::string_view bytes, reportsink& out,
                            const fastoptions& options = {});

// The same, and calls release() as soon as `bytes` are no longer needed,
// before the full engine needs its memory.
verdictpath writefastreport(std::string_view bytes, reportsink& out, const fastoptions& options,
                            const std::function<void()>& release);

#endif  // DEPKEEPER_REPORT_H_
