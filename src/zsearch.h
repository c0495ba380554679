// The search for one dependency: grows Z from its left set by sub-schema steps.
#ifndef DEPKEEPER_ZSEARCH_H_
#define DEPKEEPER_ZSEARCH_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "closure.h"
#include "components.h"
#include "flatinput.h"
#include "idlists.h"

// What a search found out about its dependency.
enum class searchresult { preserved, lost, unsettled };

// Searches one dependency at a time; sets up its closure, components and
// marks once, on construction, and keeps closures it met more than once for
// the searches after.
class zsearch {
 public:
  // `byschema` lists the sub-schemas of each attribute in ascending order;
  // `verified` marks the dependencies known to be preserved, and may grow
  // between searches; the dependencies marked in `drop` add nothing to any
  // closure (see fclosure). All three must outlive the search.
  zsearch(const flatinput& in, const keyedlists& byschema,
          const std::vector<std::uint8_t>& verified, std::span<const std::uint8_t> drop);

  // Grows Z from the left set of d until it holds the right set or is closed;
  // gives up with `unsettled` once the work passes `budget`.
  searchresult derive(std::uint32_t d, std::size_t budget);

 private:
  using u32 = std::uint32_t;
  struct cacheentry {
    u32 seen = 0;
    std::optional<std::pair<std::size_t, std::size_t>> at;  // in cached_
  };

  void addz(u32 a);
  void startsearch(u32 d);
  void useverified(u32 a);
  void step(u32 r);
  bool cachedstep(u32 r);
  void keep(cacheentry& e, u32 a);

  const flatinput& in_;
  const keyedlists& byschema_;
  const std::vector<std::uint8_t>& verified_;
  stamps amark_;  // scratch marks on attributes

  std::unique_ptr<fclosure> fc_;
  componentmap comps_;
  std::vector<std::uint8_t> eu_;
  std::vector<u32> hneed_, hcount_;  // left members outside E ∩ U, still missing
  stamps hmark_, zmark_, ymark_, smark_;
  std::vector<u32> hqueue_, squeue_, start_;
  std::size_t yleft_ = 0;
  std::size_t work_ = 0;  // beside the closures' own
  std::unordered_map<u32, cacheentry> cache_;
  std::vector<u32> cached_;
  std::size_t cachebudget_ = 0;
};

#endif  // DEPKEEPER_ZSEARCH_H_
