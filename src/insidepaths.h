// Shortest chains of dependencies that each lie inside a sub-schema, found
// from both ends at once.
#ifndef DEPKEEPER_INSIDEPATHS_H_
#define DEPKEEPER_INSIDEPATHS_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "flatinput.h"
#include "idlists.h"
#include "pages.h"

// A dependency e that lies inside a sub-schema R and whose left set has one
// member u outside closure(∅) ∩ U gives each member v of its right set from
// u alone: a step on R from any Z that holds u adds v, since closure(Z ∩ R)
// holds closure({u}). Such links make a graph on the attributes. Where it is
// dense, a search that grows Z outward from a left set meets most of the
// graph before it reaches a far right set; a chain searched from both ends
// meets in the middle after about the square root of that.
class insidepaths {
 public:
  struct link {
    std::uint32_t dep, from, to;
  };

  // `eu` marks the attributes of closure(∅) ∩ U; insideof[e] is the
  // sub-schema that dependency e lies inside, or kNone. Both are indexed as
  // `in`.
  static constexpr std::uint32_t kNone = ~std::uint32_t{0};
  insidepaths(const flatinput& in, std::span<const std::uint8_t> eu,
              std::span<const std::uint32_t> insideof);

  // Calls each(link) for every link of dependency e, which must lie inside
  // a sub-schema; `eu` as above.
  template <class F>
  static void links(const flatinput& in, std::span<const std::uint8_t> eu, std::uint32_t e,
                    F&& each) {
    std::uint32_t u = kNone;
    for (std::uint32_t a : in.left(e)) {
      if (eu[a]) continue;
      if (u != kNone) return;
      u = a;
    }
    if (u == kNone) return;
    for (std::uint32_t v : in.right(e))
      if (!eu[v] && v != u) each(link{e, u, v});
  }

  // Appends to `chain` the links of a shortest chain from a member of `from`
  // to `to`, in order, when one of at most `most` links is found before
  // `budget`, which counts the links read, runs out; what was read is taken
  // from it. False, with `chain` as it was, when there is no such chain or
  // the budget ran out. `to` must not be in `from`, nor any of them in
  // closure(∅) ∩ U.
  bool find(std::span<const std::uint32_t> from, std::uint32_t to, std::size_t most,
            std::size_t& budget, std::vector<link>& chain);

 private:
  using u32 = std::uint32_t;

  static keyedlists bylink(u32 nattrs, const std::vector<link>& links, bool ahead,
                           pagesvector<u32>& deps);
  bool widen(bool ahead, std::size_t& budget);
  void read(std::vector<link>& chain) const;
  link linkat(bool ahead, u32 self, u32 other) const;

  // The attributes each attribute links to, and those that link to it, and
  // beside them the dependency of each link.
  keyedlists forward_, backward_;
  pagesvector<u32> fdep_, bdep_;
  // Per attribute, read together: the find in which each side last reached
  // it, and the attribute that side reached it from (kNone at the ends
  // themselves).
  struct seen {
    u32 from = 0, to = 0, byfrom = 0, byto = 0;
  };
  std::vector<seen> seen_;
  u32 epoch_ = 0;
  std::vector<u32> level_[2], next_;  // the last level of each side
  u32 meet_ = 0;
};

#endif  // DEPKEEPER_INSIDEPATHS_H_
