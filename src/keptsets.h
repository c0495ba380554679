// Sets of attributes a search keeps for later lookups, within a budget.
#ifndef DEPKEEPER_KEPTSETS_H_
#define DEPKEEPER_KEPTSETS_H_

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Sets of attributes kept for lookups, while a budget of members lasts:
// each as a sorted list, or as one bit per attribute when that takes less
// room, as the closure of a hub or the whole Z grown from it does.
class keptsets {
 public:
  keptsets(std::uint32_t nattrs, std::size_t budget) : nattrs_(nattrs), budget_(budget) {}

  // Keeps the members b of `from` for which want(b) holds, unless they are
  // more than the budget has left; `from` must not repeat an id. Gives the
  // number of the kept set.
  template <class Want>
  std::optional<std::uint32_t> keep(std::span<const std::uint32_t> from, Want want) {
    std::size_t size = 0;
    for (std::uint32_t b : from) size += want(b) ? 1 : 0;
    if (size > budget_) return std::nullopt;
    budget_ -= size;
    entry e{size * 32 > nattrs_, 0, size};
    if (e.bits) {
      e.at = bits_.size();
      bits_.resize(bits_.size() + nattrs_ / 64 + 1, 0);
      for (std::uint32_t b : from)
        if (want(b)) bits_[e.at + b / 64] |= std::uint64_t{1} << (b % 64);
    } else {
      e.at = lists_.size();
      for (std::uint32_t b : from)
        if (want(b)) lists_.push_back(b);
      std::sort(lists_.begin() + static_cast<std::ptrdiff_t>(e.at), lists_.end());
    }
    entries_.push_back(e);
    return static_cast<std::uint32_t>(entries_.size() - 1);
  }

  // Calls f(b) for each member b of kept set k, in ascending order.
  template <class F>
  void each(std::uint32_t k, F f) const {
    const entry& e = entries_[k];
    if (!e.bits) {
      for (std::size_t i = 0; i < e.size; ++i) f(lists_[e.at + i]);
      return;
    }
    // A set kept as bits holds more than one attribute in 32: reading its
    // words costs less than one per member.
    for (std::size_t w = 0; w <= nattrs_ / 64; ++w)
      for (std::uint64_t bits = bits_[e.at + w]; bits != 0; bits &= bits - 1)
        f(static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(bits))));
  }

  // Attribute b is in kept set k.
  bool has(std::uint32_t k, std::uint32_t b) const {
    const entry& e = entries_[k];
    if (e.bits) return (bits_[e.at + b / 64] >> (b % 64)) & 1;
    auto first = lists_.begin() + static_cast<std::ptrdiff_t>(e.at);
    return std::binary_search(first, first + static_cast<std::ptrdiff_t>(e.size), b);
  }

 private:
  struct entry {
    bool bits;         // in bits_, else in lists_
    std::size_t at;    // where it starts there
    std::size_t size;  // the number of members
  };
  std::uint32_t nattrs_;
  std::size_t budget_;
  std::vector<entry> entries_;
  std::vector<std::uint32_t> lists_;
  std::vector<std::uint64_t> bits_;
};

#endif  // DEPKEEPER_KEPTSETS_H_
