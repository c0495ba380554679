// One pass over a line of the input that finds its line feed, its commas and
// its first '-' or '>', sixteen bytes at a time where the machine allows.
#ifndef DEPKEEPER_LINESCAN_H_
#define DEPKEEPER_LINESCAN_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lines.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// What one pass over a line finds: its line feed, its first '-' or '>' and
// the places of its commas, all before the line feed.
struct linescan {
  static constexpr std::size_t kMost = 64;
  const char* lf;               // null when no line feed comes before the end
  std::size_t dash;             // npos when there is none
  std::size_t count;            // commas found; when more than kMost, `commas` is unused
  std::uint32_t commas[kMost];  // offsets from the line start, in order
  bool overflow() const { return count > kMost; }
};

// Scans the line that starts at `p`, up to `end` at most.
inline void scanline(const char* p, const char* end, linescan& s) {
  constexpr std::size_t npos = std::string_view::npos;
  s.lf = nullptr;
  s.dash = npos;
  s.count = 0;
  const std::size_t n = static_cast<std::size_t>(end - p);
  auto comma = [&](std::size_t at) {
    if (s.count < linescan::kMost) s.commas[s.count] = static_cast<std::uint32_t>(at);
    ++s.count;
  };
  std::size_t i = 0;
#ifdef __SSE2__
  const __m128i feed = _mm_set1_epi8('\n'), sep = _mm_set1_epi8(','), minus = _mm_set1_epi8('-'),
                greater = _mm_set1_epi8('>');
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    unsigned feeds = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, feed)));
    unsigned commas = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, sep)));
    unsigned dashes = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, minus), _mm_cmpeq_epi8(v, greater))));
    if (feeds != 0) {
      unsigned before = (feeds & (0u - feeds)) - 1;  // the bytes before the first line feed
      commas &= before;
      dashes &= before;
    }
    if (dashes != 0 && s.dash == npos)
      s.dash = i + static_cast<std::size_t>(std::countr_zero(dashes));
    for (; commas != 0; commas &= commas - 1)
      comma(i + static_cast<std::size_t>(std::countr_zero(commas)));
    if (feeds != 0) {
      s.lf = p + i + std::countr_zero(feeds);
      return;
    }
  }
#endif
  for (; i < n; ++i) {
    char c = p[i];
    if (c == '\n') {
      s.lf = p + i;
      return;
    }
    if (c == ',') {
      comma(i);
    } else if ((c == '-' || c == '>') && s.dash == npos) {
      s.dash = i;
    }
  }
}

// Cuts the first line of `rest` as lineat does, scanning it into `s`.
inline cutline scannedline(std::string_view rest, linescan& s) {
  scanline(rest.data(), rest.data() + rest.size(), s);
  return lineat(rest, 0,
                s.lf ? static_cast<std::size_t>(s.lf - rest.data()) : std::string_view::npos);
}

// Calls name(piece) for each piece of the name list `text` as eachname does,
// cutting it at the commas of `s`; `text` lies in the line `s` scanned, `from`
// bytes after its start.
template <class Name>
void eachnamein(std::string_view text, std::size_t from, const linescan& s, Name name) {
  if (s.overflow()) return eachname(text, name);
  std::size_t start = 0;
  for (std::size_t k = 0; k < s.count; ++k) {
    if (s.commas[k] < from) continue;
    const std::size_t at = s.commas[k] - from;
    if (at >= text.size()) break;
    name(text.substr(start, at - start));
    start = at + 1;
  }
  if (start < text.size()) name(text.substr(start));
}

#endif  // DEPKEEPER_LINESCAN_H_
