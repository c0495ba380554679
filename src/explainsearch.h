// The search behind an explanation: Z grows from a dependency's left set, and
// every attribute remembers the step that brought it, so that a short
// derivation can be read back from the right set.
#ifndef DEPKEEPER_EXPLAINSEARCH_H_
#define DEPKEEPER_EXPLAINSEARCH_H_

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "closure.h"
#include "components.h"
#include "explain.h"
#include "flatinput.h"
#include "idlists.h"

// A step of a derivation as the search hands it out: its `nadds` attributes
// follow those of the steps before it in the pool it was given.
struct foundstep {
  derivstep::kind by;
  std::uint32_t source;
  std::uint32_t nadds;
};

class explainsearch {
 public:
  // `byschema` lists the sub-schemas of each attribute in ascending order;
  // `citable` marks the dependencies a search may cite, and may grow between
  // searches. Both must outlive the search, and so must `in`.
  explainsearch(const flatinput& in, const keyedlists& byschema,
                const std::vector<std::uint8_t>& citable);

  // Grows Z from the left set of d by sub-schema steps and by the citable
  // dependencies until Z holds the right set (true) or no step grows it
  // (false).
  bool search(std::uint32_t d);

  // After a search of d that returned true: the steps that the right set
  // needs, in an order in which each finds what it needs in Z. Each adds only
  // attributes that a later step or the right set needs.
  void derivation(std::uint32_t d, std::vector<foundstep>& steps, std::vector<std::uint32_t>& pool);

  // After a search of d that returned false: Z, which no step grows, and the
  // members of the right set it lacks, both in no particular order.
  void witness(std::uint32_t d, std::vector<std::uint32_t>& reached,
               std::vector<std::uint32_t>& missing) const;

 private:
  // A step as the search took it. A sub-schema step needs the part of its
  // start, Z ∩ R outside closure(∅) as it stood then, that its additions rest
  // on; a dependency step its left set.
  struct takenstep {
    derivstep::kind by;
    std::uint32_t source;
    std::size_t start, nstart;  // in starts_
  };
  struct cacheentry {
    std::uint32_t seen = 0;
    bool kept = false;
    std::size_t at = 0, size = 0;  // in cached_
  };

  void begin(std::uint32_t d);
  void addz(std::uint32_t a, std::uint32_t cause);
  void cite(std::uint32_t a);
  void step(std::uint32_t r);
  bool cachedstep(std::uint32_t r, std::uint32_t taken);
  void keep(cacheentry& e);
  void support(std::size_t from);
  void need(std::uint32_t a);

  const flatinput& in_;
  const keyedlists& byschema_;
  const std::vector<std::uint8_t>& citable_;

  fclosure fc_;
  componentmap comps_;
  std::vector<std::uint8_t> eu_;       // in closure(∅) and in some sub-schema
  std::vector<std::uint32_t> eulist_;  // those attributes
  std::vector<std::uint32_t> hneed_;   // left members of a dependency outside eu_
  std::vector<std::uint32_t> hcount_;  // of which still missing in this search
  std::vector<std::uint32_t> cause_;   // the step that brought each attribute of Z
  std::vector<std::uint32_t> parent_;  // the dependency that brought each, in a closure
  std::vector<std::uint32_t> room_;    // attributes a step on each sub-schema may reach
  stamps hmark_, zmark_, ymark_, lmark_, smark_, dmark_, bmark_, amark_, needmark_, smember_,
      vmark_;
  std::vector<std::uint32_t> hqueue_, squeue_, deferred_, start_;
  std::size_t yleft_ = 0;  // right-set members still missing from Z

  std::vector<takenstep> taken_;
  std::vector<std::uint32_t> starts_;
  std::vector<std::uint8_t> wanted_;  // per taken step
  std::vector<std::uint32_t> stack_, eneeds_, dfs_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> picked_;

  std::unordered_map<std::uint32_t, cacheentry> cache_;
  std::vector<std::uint32_t> cached_;
  std::size_t cachebudget_ = 0;
  bool cachefull_ = false;
};

#endif  // DEPKEEPER_EXPLAINSEARCH_H_
