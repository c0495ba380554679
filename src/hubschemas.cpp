/*
 * Finds the attributes in more than kHubFrom sub-schemas, counts them per sub-schema and sorts
 * each one's list by that count, so that a lookup needs only two binary searches.
 */
#include "hubschemas.h"

#include <algorithm>
#include <limits>

namespace {
constexpr std::uint8_t kMostCounted = std::numeric_limits<std::uint8_t>::max();
}  // namespace

hubschemas::hubschemas(const keyedlists& byschema, std::uint32_t nattrs, std::uint32_t nschemas) {
  for (std::uint32_t a = 0; a < nattrs; ++a)
    if (byschema[a].size() > kHubFrom) hubs_.push_back(a);
  if (hubs_.empty()) return;
  count_.resize(nschemas);  // zeros
  // Adds 0 once a count is at 255: wrapping round to 0 would sort the fullest sub-schemas last.
  for (std::uint32_t a : hubs_)
    for (std::uint32_t r : byschema[a]) count_[r] += count_[r] < kMostCounted;
  lists_ = makelists(static_cast<std::uint32_t>(hubs_.size()), [&](auto emit) {
    for (std::uint32_t h = 0; h < hubs_.size(); ++h)
      for (std::uint32_t r : byschema[hubs_[h]]) emit(h, r);
  });
  for (std::uint32_t h = 0; h < hubs_.size(); ++h) {
    auto first = lists_.items.begin() + lists_.off[h],
         last = lists_.items.begin() + lists_.off[h + 1];
    // Falling counts are what holding() bisects on; being stable, the sort leaves equal counts in
    // ascending id order.
    std::stable_sort(first, last,
                     [&](std::uint32_t r, std::uint32_t s) { return count_[r] > count_[s]; });
  }
}

std::span<const std::uint32_t> hubschemas::holding(std::uint32_t a, std::size_t k) const {
  // Nothing here checks that `a` was found: for a non-hub, h would be the place of the next larger
  // hub, or one past the last.
  auto h =
      static_cast<std::uint32_t>(std::lower_bound(hubs_.begin(), hubs_.end(), a) - hubs_.begin());
  std::span<const std::uint32_t> all = lists_[h];
  // Counts stop at the most counted: a sub-schema counted so holds at least that many.
  const std::size_t least = std::min<std::size_t>(k, kMostCounted);
  // With counts 3, 2, 1, 1 and k = 2 this keeps the first two. For k = 300 it keeps those counted
  // 255, which may hold fewer than 300 hubs, but misses none that holds 300.
  auto end = std::partition_point(all.begin(), all.end(),
                                  [&](std::uint32_t r) { return count_[r] >= least; });
  return all.first(static_cast<std::size_t>(end - all.begin()));
}
