// The sub-schemas of each hub, an attribute in many, those holding the most hubs first.
#ifndef DEPKEEPER_HUBSCHEMAS_H_
#define DEPKEEPER_HUBSCHEMAS_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "idlists.h"
#include "pages.h"

// Attributes in more sub-schemas than this are hubs.
inline constexpr std::size_t kHubFrom = 64;

// A set whose members are all hubs lies only in sub-schemas holding at least
// as many hubs as it has members; listing those of a hub first lets the
// check for a set inside one sub-schema skip the rest, as the many
// sub-schemas a hub shares with attributes of few others.
class hubschemas {
 public:
  // From the sub-schemas of each of `nattrs` attributes, ascending, over
  // `nschemas` sub-schemas. Costs nothing beyond a look at each list's
  // length when no attribute is a hub.
  hubschemas(const keyedlists& byschema, std::uint32_t nattrs, std::uint32_t nschemas);

  // The sub-schemas of hub `a` that hold at least `k` hubs, those with the
  // most first. `a` must be a hub.
  std::span<const std::uint32_t> holding(std::uint32_t a, std::size_t k) const;

 private:
  std::vector<std::uint32_t> hubs_;  // ascending
  keyedlists lists_;                 // by place in hubs_
  // The number of hubs in each sub-schema, at most 255.
  pagesvector<std::uint8_t> count_;
};

#endif  // DEPKEEPER_HUBSCHEMAS_H_
