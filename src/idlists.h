// Small tools of the engine over dense ids: lists by key and visit stamps.
#ifndef DEPKEEPER_IDLISTS_H_
#define DEPKEEPER_IDLISTS_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Lists by key: the items of key k are items[off[k]] .. items[off[k + 1] - 1].
struct keyedlists {
  std::vector<std::uint32_t> off;
  std::vector<std::uint32_t> items;

  std::span<const std::uint32_t> operator[](std::uint32_t k) const {
    return {items.data() + off[k], items.data() + off[k + 1]};
  }
};

// Builds the lists from `each(emit)`, which calls emit(key, item) for every
// pair, the same pairs in the same order on both of its two calls. Every key
// is below `nkeys`. Items keep that order within their key.
template <class Each>
keyedlists makelists(std::uint32_t nkeys, Each each) {
  keyedlists l;
  l.off.assign(std::size_t{nkeys} + 1, 0);
  each([&](std::uint32_t k, std::uint32_t) { ++l.off[k + 1]; });
  for (std::uint32_t k = 0; k < nkeys; ++k) l.off[k + 1] += l.off[k];
  l.items.resize(l.off[nkeys]);
  each([&](std::uint32_t k, std::uint32_t item) { l.items[l.off[k]++] = item; });
  for (std::uint32_t k = nkeys; k > 0; --k) l.off[k] = l.off[k - 1];
  l.off[0] = 0;
  return l;
}

// Visit stamps: marking with the current epoch replaces clearing an array.
// Sixteen bits keep the arrays small; the rare wrap-around clears them.
class stamps {
 public:
  explicit stamps(std::size_t n) : at_(n, 0) {}
  void next() {
    if (++epoch_ == 0) {
      std::fill(at_.begin(), at_.end(), 0);
      epoch_ = 1;
    }
  }
  bool has(std::size_t i) const { return at_[i] == epoch_; }
  void set(std::size_t i) { at_[i] = epoch_; }
  void unset(std::size_t i) { at_[i] = 0; }

 private:
  std::vector<std::uint16_t> at_;
  std::uint16_t epoch_ = 0;
};

#endif  // DEPKEEPER_IDLISTS_H_
