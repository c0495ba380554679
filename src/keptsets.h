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
  // more than the budget has left, on top of kept set `base` when given: the
  // kept set then holds the members of both, and costs the budget only its
  // own. `from` must not repeat an id. Gives the number of the kept set.
  template <class Want>
  std::optional<std::uint32_t> keep(std::span<const std::uint32_t> from, Want want,
                                    std::optional<std::uint32_t> base = std::nullopt) {
    // Sets lie on at most two others, so that a lookup reads three at most:
    // a base that lies on two lends its own members and its base.
    std::vector<std::uint32_t> lent;
    if (base && entries_[*base].depth == kDeepest) {
      lent = ownmembers(entries_[*base]);
      base = entries_[*base].base;
    }
    std::size_t size = lent.size();
    for (std::uint32_t b : from) size += want(b) ? 1 : 0;
    if (size > budget_) return std::nullopt;
    budget_ -= size;
    entry e{size * 32 > nattrs_, 0, size, base, base ? entries_[*base].depth + 1 : 0};
    if (e.bits) {
      e.at = bits_.size();
      bits_.resize(bits_.size() + nattrs_ / 64 + 1, 0);
      auto set = [&](std::uint32_t b) { bits_[e.at + b / 64] |= std::uint64_t{1} << (b % 64); };
      for (std::uint32_t b : from)
        if (want(b)) set(b);
      for (std::uint32_t b : lent) set(b);
    } else {
      e.at = lists_.size();
      for (std::uint32_t b : from)
        if (want(b)) lists_.push_back(b);
      lists_.insert(lists_.end(), lent.begin(), lent.end());
      const auto first = lists_.begin() + static_cast<std::ptrdiff_t>(e.at);
      std::sort(first, lists_.end());
      lists_.erase(std::unique(first, lists_.end()), lists_.end());
      e.size = lists_.size() - e.at;
    }
    entries_.push_back(e);
    return static_cast<std::uint32_t>(entries_.size() - 1);
  }

  // Attribute b is in kept set k.
  bool has(std::uint32_t k, std::uint32_t b) const {
    for (const entry* e = &entries_[k];; e = &entries_[*e->base]) {
      if (hasown(*e, b)) return true;
      if (!e->base) return false;
    }
  }

 private:
  static constexpr std::uint32_t kDeepest = 2;
  struct entry {
    bool bits;       // in bits_, else in lists_
    std::size_t at;  // where it starts there
    // The number of its own members; for a set kept as bits, at most that
    // (members lent may repeat its own).
    std::size_t size;
    std::optional<std::uint32_t> base;  // the kept set it lies on
    std::uint32_t depth;                // the number of sets below it
  };

  bool hasown(const entry& e, std::uint32_t b) const {
    if (e.bits) return (bits_[e.at + b / 64] >> (b % 64)) & 1;
    auto first = lists_.begin() + static_cast<std::ptrdiff_t>(e.at);
    return std::binary_search(first, first + static_cast<std::ptrdiff_t>(e.size), b);
  }

  std::vector<std::uint32_t> ownmembers(const entry& e) const {
    if (!e.bits) {
      auto first = lists_.begin() + static_cast<std::ptrdiff_t>(e.at);
      return {first, first + static_cast<std::ptrdiff_t>(e.size)};
    }
    std::vector<std::uint32_t> own;
    own.reserve(e.size);
    for (std::size_t w = 0; w <= nattrs_ / 64; ++w)
      for (std::uint64_t bits = bits_[e.at + w]; bits != 0; bits &= bits - 1)
        own.push_back(
            static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(bits))));
    return own;
  }

  std::uint32_t nattrs_;
  std::size_t budget_;
  std::vector<entry> entries_;
  std::vector<std::uint32_t> lists_;
  std::vector<std::uint64_t> bits_;
};

#endif  // DEPKEEPER_KEPTSETS_H_
