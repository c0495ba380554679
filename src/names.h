// Names as views of the input: byte order, equality, sorted name lists, the
// names of a long list by their places, and a cursor over an echoed name
// list. The match path works on these without ids.
#ifndef DEPKEEPER_NAMES_H_
#define DEPKEEPER_NAMES_H_

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "hash.h"
#include "lines.h"
#include "parallel.h"

// Byte order and equality of names, as loops: names are short, and a library
// call per comparison costs more than the comparison. The order compares
// eight bytes at a time, as numbers with the first byte highest.
inline bool before(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= n; i += 8) {
      const std::uint64_t x = load64(a.data() + i), y = load64(b.data() + i);
      if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y);
    }
  }
  for (; i < n; ++i) {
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

// The first eight bytes of a name, zero after its end, as a number with the
// first byte highest: two names whose numbers differ are in the order of
// their numbers.
inline std::uint64_t nameprefix(std::string_view s) {
  unsigned char bytes[8] = {};
  std::copy_n(s.data(), std::min<std::size_t>(8, s.size()), bytes);
  std::uint64_t x = 0;
  for (unsigned char b : bytes) x = x << 8 | b;
  return x;
}

// A list this long is read for its numbers, and its runs sorted, in parts
// on threads of their own: each name is read at a random place.
constexpr std::size_t kSortInParts = std::size_t{1} << 16;

// Sorts distinct ids by their names, name(id), in byte order: by the numbers
// of their first eight bytes, then each run of one number by the number of
// the next four, and by name only within a run of both. Each name is read
// once for both numbers: a long list of names compared as names would load
// and compare them again at every level of the sort. Names numbered along a
// chain share long prefixes, and often come in order already.
template <class Name>
void sortbyname(std::span<std::uint32_t> ids, Name name) {
  struct keyed {
    std::uint64_t first;
    std::uint32_t next, id;
  };
  std::vector<keyed> list(ids.size());
  const std::size_t n = ids.size(), parts = n < kSortInParts ? 1 : partsfor(4);
  auto cut = [&](std::size_t k) { return partstart(n, parts, k); };
  inparts(parts, [&](std::size_t k) {
    for (std::size_t i = cut(k); i < cut(k + 1); ++i) {
      const std::string_view s = name(ids[i]);
      const auto next =
          s.size() > 8 ? static_cast<std::uint32_t>(nameprefix(s.substr(8)) >> 32) : 0;
      list[i] = {nameprefix(s), next, ids[i]};
    }
  });
  auto byfirst = [](const keyed& x, const keyed& y) { return x.first < y.first; };
  if (!std::is_sorted(list.begin(), list.end(), byfirst))
    std::sort(list.begin(), list.end(), byfirst);
  // Part k takes the runs that start from cut(k) on, up to those of part
  // k + 1; where each part starts is found before any sorts.
  std::vector<std::size_t> runsfrom(parts + 1, n);
  for (std::size_t k = 0; k < parts; ++k) {
    std::size_t& i = runsfrom[k] = cut(k);
    while (i > 0 && i < n && list[i].first == list[i - 1].first) ++i;
  }
  inparts(parts, [&](std::size_t k) {
    const std::size_t from = runsfrom[k], to = runsfrom[k + 1];
    for (std::size_t i = from, j = from; i < to; i = j) {
      for (j = i + 1; j < to && list[j].first == list[i].first;) ++j;
      if (j - i > 1)
        std::sort(list.begin() + static_cast<std::ptrdiff_t>(i),
                  list.begin() + static_cast<std::ptrdiff_t>(j),
                  [&](const keyed& x, const keyed& y) {
                    return x.next != y.next ? x.next < y.next : before(name(x.id), name(y.id));
                  });
    }
    for (std::size_t i = from; i < to; ++i) ids[i] = list[i].id;
  });
}

// The sorted, distinct names of a name list.
inline std::vector<std::string_view> sortednames(std::string_view text) {
  std::vector<std::string_view> names;
  eachname(text, [&](std::string_view name) { names.push_back(name); });
  std::sort(names.begin(), names.end(), before);
  names.erase(std::unique(names.begin(), names.end(), same), names.end());
  return names;
}

// True when the names of the list `text` are exactly `want`, which is
// sorted and without repeats; holds nothing per name of `text`, which may be
// long.
inline bool holdsexactly(std::string_view text, const std::vector<std::string_view>& want) {
  std::vector<bool> met(want.size());
  std::size_t count = 0;
  bool all = true;
  eachname(text, [&](std::string_view name) {
    if (!all) return;
    auto at = std::lower_bound(want.begin(), want.end(), name, before);
    all = at != want.end() && same(*at, name);
    if (all && !met[static_cast<std::size_t>(at - want.begin())]) {
      met[static_cast<std::size_t>(at - want.begin())] = true;
      ++count;
    }
  });
  return all && count == want.size();
}

// The names of one name list by where they start in it; a name ends at a
// comma or at the end of the list.
struct namesat {
  std::string_view list;

  std::size_t end(std::size_t a) const {
    while (a < list.size() && list[a] != ',') ++a;
    return a;
  }
  std::string_view at(std::size_t a) const { return list.substr(a, end(a) - a); }
  // Compares in place, without finding either end first.
  bool before(std::size_t a, std::size_t b) const {
    for (;; ++a, ++b) {
      const bool enda = a == list.size() || list[a] == ',';
      const bool endb = b == list.size() || list[b] == ',';
      if (enda || endb) return enda && !endb;
      if (list[a] != list[b])
        return static_cast<unsigned char>(list[a]) < static_cast<unsigned char>(list[b]);
    }
  }
  bool same(std::size_t a, std::size_t b) const {
    for (;; ++a, ++b) {
      const bool enda = a == list.size() || list[a] == ',';
      const bool endb = b == list.size() || list[b] == ',';
      if (enda || endb) return enda && endb;
      if (list[a] != list[b]) return false;
    }
  }

  // The place of each name in list order; `Place` must hold list.size().
  template <class Place>
  std::vector<Place> places() const {
    std::vector<Place> at;
    at.reserve(static_cast<std::size_t>(std::count(list.begin(), list.end(), ',')) + 1);
    eachname(list, [&](std::string_view name) {
      at.push_back(static_cast<Place>(name.data() - list.data()));
    });
    return at;
  }

  // Sorts places by their names and drops repeats.
  template <class Place>
  void sortunique(std::vector<Place>& at) const {
    std::sort(at.begin(), at.end(), [&](Place a, Place b) { return before(a, b); });
    at.erase(std::unique(at.begin(), at.end(), [&](Place a, Place b) { return same(a, b); }),
             at.end());
  }
};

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
