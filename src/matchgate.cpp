#include "matchgate.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "lines.h"
#include "names.h"

namespace {

// The names a sub-schema must hold exactly to settle the dependency `text`;
// none when it lies in its own left side and needs no match.
std::vector<std::string_view> wantednames(std::string_view text) {
  deptext dep = splitdependency(text);
  std::vector<std::string_view> left = sortednames(dep.left);
  std::vector<std::string_view> right = sortednames(dep.right);
  std::vector<std::string_view> want;
  if (!std::includes(left.begin(), left.end(), right.begin(), right.end(), before)) {
    std::set_union(left.begin(), left.end(), right.begin(), right.end(), std::back_inserter(want),
                   before);
  }
  return want;
}

// True when one of the lines of `block` (sub-schema lines, each followed by a
// line feed in the input) that lie within the first or, with `fromend`, the
// last `window` bytes holds exactly the names `want`. Candidates are the lines
// that hold the longest wanted name as a whole name; after a few dozen it
// gives up.
bool hasschema(std::string_view block, const std::vector<std::string_view>& want, bool fromend,
               std::size_t window) {
  constexpr std::size_t npos = std::string_view::npos;
  if (want.empty() || want.front().empty()) return false;
  std::string_view key =
      *std::max_element(want.begin(), want.end(),
                        [](std::string_view a, std::string_view b) { return a.size() < b.size(); });
  std::size_t span = std::min(block.size(), window + key.size());
  std::size_t base = fromend ? block.size() - span : 0;
  std::string_view region = block.substr(base, span);
  constexpr int kMostCandidates = 64;
  int candidates = 0;
  std::size_t hit = fromend ? region.rfind(key) : region.find(key);
  while (hit != npos) {
    std::size_t at = base + hit;
    std::size_t after = at + key.size();
    bool starts = at == 0 || block[at - 1] == ',' || block[at - 1] == '\n';
    bool ends = block[after] == ',' || emptylineat(block, after);
    if (starts && ends) {
      std::size_t from = block.rfind('\n', at);
      from = from == npos ? 0 : from + 1;
      if (holdsexactly(lineat(block, from, block.find('\n', at)).text, want)) return true;
      if (++candidates == kMostCandidates) return false;
    }
    if (fromend) {
      hit = hit == 0 ? npos : region.rfind(key, hit - 1);
    } else {
      hit = region.find(key, hit + 1);
    }
  }
  return false;
}

// The line feed that ends the run of lines starting at `from`, the one before
// its first empty line; the end of `data` when no empty line follows. Looks at
// eight bytes at a time, as sub-schema blocks can be tens of megabytes long.
std::size_t runend(std::string_view data, std::size_t from) {
  auto emptyafter = [&](std::size_t i) { return data[i] == '\n' && emptylineat(data, i + 1); };
  constexpr std::uint64_t kLows = 0x7f7f7f7f7f7f7f7fULL;
  std::size_t i = from;
#ifdef __SSE2__
  // Sixteen bytes at a time: a line feed followed by a line feed, or by a CR
  // and a line feed.
  const __m128i feed = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
  for (; i + 18 <= data.size(); i += 16) {
    const char* p = data.data() + i;
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2));
    __m128i empty =
        _mm_and_si128(_mm_cmpeq_epi8(a, feed),
                      _mm_or_si128(_mm_cmpeq_epi8(b, feed),
                                   _mm_and_si128(_mm_cmpeq_epi8(b, cr), _mm_cmpeq_epi8(c, feed))));
    // The vector test is a filter; emptyafter has the last word.
    for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(empty)); mask != 0; mask &= mask - 1) {
      std::size_t k = i + static_cast<std::size_t>(std::countr_zero(mask));
      if (emptyafter(k)) return k;
    }
  }
#endif
  for (; i + 8 <= data.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, data.data() + i, 8);
    std::uint64_t x = word ^ (0x0101010101010101ULL * '\n');
    // The high bit of each byte of `feeds` is set exactly where `word` holds a
    // line feed.
    std::uint64_t feeds = ~(((x & kLows) + kLows) | x | kLows);
    while (feeds != 0) {
      // Lowest bit first is address order on little-endian machines; elsewhere
      // a later empty line may be found, which only changes the path taken.
      std::size_t k = i + static_cast<std::size_t>(std::countr_zero(feeds)) / 8;
      if (emptyafter(k)) return k;
      feeds &= feeds - 1;
    }
  }
  for (; i < data.size(); ++i) {
    if (emptyafter(i)) return i;
  }
  return data.size();
}

// The same as runend for the usual input, whose sub-schema lines hold no '-'
// or '>' and whose block is followed by an empty line: halving between a line
// known to be in the block and one known to lie past it finds the block's end
// after a few dozen lines read. Npos when the lines do not look that way. An
// unusual input can make it find a later empty line, which only changes the
// path that worthmatching picks.
std::size_t quickrunend(std::string_view data, std::size_t from) {
  constexpr std::size_t npos = std::string_view::npos;
  auto line = [&](std::size_t at) { return lineat(data, at, data.find('\n', at)); };
  auto inblock = [&](std::size_t at) {
    std::string_view text = line(at).text;
    return !text.empty() && text.find_first_of("->") == npos;
  };
  if (!inblock(from)) return npos;
  // `lo` starts a line in the block; `hi` starts a line past it, or is the end.
  std::size_t lo = from, hi = data.size();
  for (;;) {
    std::size_t next = line(lo).next;
    if (next >= hi) break;
    std::size_t mid = lo + (hi - lo) / 2;
    std::size_t lf = data.rfind('\n', mid - 1);
    std::size_t at = lf == npos ? 0 : lf + 1;
    if (at <= lo) at = next;
    if (inblock(at)) {
      lo = at;
    } else {
      hi = at;
    }
  }
  if (hi >= data.size()) return npos;
  return emptylineat(data, hi) ? hi - 1 : npos;
}

}  // namespace

// Looks at two dependencies, the first that needs a match and the last line of
// the input, and searches the first and the last megabyte of the sub-schema
// block for them, so that inputs whose dependencies do not match whole
// sub-schemas, as a decomposition made by synthesis does in its own order, go
// straight to the engine without the match path's buffers.
bool worthmatching(std::string_view data) {
  constexpr std::size_t npos = std::string_view::npos;
  constexpr std::size_t kWindow = std::size_t{1} << 20;
  // A Ctrl-Z is not looked for: it is rare, and the answer only picks a path.
  // The first non-empty line at or after `from`.
  auto skipempty = [&](std::size_t from) {
    while (emptylineat(data, from)) from = lineat(data, from, data.find('\n', from)).next;
    return from;
  };
  std::size_t first = skipempty(0);
  std::size_t blockend = quickrunend(data, first);
  if (blockend == npos) blockend = runend(data, first);
  if (blockend == data.size()) return false;
  // The sub-schema lines, each with its line end.
  const std::string_view block = data.substr(first, blockend + 1 - first);

  // The dependencies and whatever follows them; only the two samples are read.
  std::string_view deps = data.substr(skipempty(blockend + 1));
  while (!deps.empty() && deps.back() == '\n') {
    deps.remove_suffix(1);
    if (!deps.empty() && deps.back() == '\r') deps.remove_suffix(1);
  }
  if (deps.empty()) return false;
  std::vector<std::string_view> head, tail;
  std::size_t headend = 0;
  while (head.empty()) {
    cutline line = lineat(deps, headend, deps.find('\n', headend));
    if (line.text.empty()) return false;  // the end of the dependency block
    head = wantednames(line.text);
    headend = line.next;
  }
  if (headend < deps.size()) {
    std::size_t lf = deps.rfind('\n');
    tail = wantednames(lineat(deps, lf == npos ? 0 : lf + 1, npos).text);
  }
  return hasschema(block, head, false, kWindow) &&
         (tail.empty() || hasschema(block, tail, true, kWindow));
}
