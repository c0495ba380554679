// The search behind an explanation: Z grows from a dependency's left set, and
// every attribute remembers the step that brought it, so that a short
// derivation can be read back from the right set.
#ifndef DEPKEEPER_EXPLAINSEARCH_H_
#define DEPKEEPER_EXPLAINSEARCH_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bits.h"
#include "closure.h"
#include "components.h"
#include "explain.h"
#include "flatinput.h"
#include "idlists.h"
#include "insidepaths.h"
#include "keptsets.h"
#include "waitlists.h"

// A step of a derivation as the search hands it out: its `nadds` attributes
// follow those of the steps before it in the pool it was given.
struct foundstep {
  derivstep::kind by;
  std::uint32_t source;
  std::uint32_t nadds;
};

class explainsearch {
 public:
  // `comps` are the components of `in`, numbered sinks first. The search
  // keeps its own copy of `in`.
  explainsearch(const flatinput& in, componentmap comps);

  // The searches from now on may cite e, inside or derived, each when it
  // lies before the dependency searched. Each dependency is allowed once at
  // most; the order of the calls decides which derivations are found.
  void allow(std::uint32_t e);
  // Reads ahead for a call of allow(e) soon after: where the left set of e
  // lies, then, some calls later, with `members`, the set itself.
  void allowahead(std::uint32_t e, bool members) const {
    const std::uint32_t local = localof_[e];
    if (!members) {
      touch(&in_.start[in_.nschemas + 2 * std::size_t{local}]);
    } else if (auto left = in_.left(local); !left.empty()) {
      touch(left.data());
    }
  }

  // Dependency e lies inside sub-schema schemaof[e], or schemaof[e] is
  // insidepaths::kNone; both by position. Once called, before the searches,
  // a search that spreads far may take its steps along such dependencies
  // (see bypath).
  void inside(std::span<const std::uint32_t> schemaof);

  // Grows Z from the left set of d by sub-schema steps and by the allowed
  // dependencies before d until Z holds the right set (true) or no step grows
  // it (false). The dependencies may be searched in any order.
  bool search(std::uint32_t d);

  // From now on a sub-schema step looks only for the members of R whose
  // component its start can reach, when the components tell that: when every
  // left set has one member outside closure(∅), an attribute reaches only
  // components numbered at most as its own. A step back along a chain then
  // takes no closure. It changes which derivations are found, not whether.
  void skipunreachable() { skip_ = singleleft_; }

  // Searches whose dependencies are near in this order read nearby memory.
  std::uint32_t nearness(std::uint32_t d) const { return localof_[d]; }

  // After a search of d that returned true: the steps that the right set
  // needs, in an order in which each finds what it needs in Z, appended to
  // `steps`, which must be empty. Each adds only attributes that a later step
  // or the right set needs; no two steps in a row use the same sub-schema.
  void derivation(std::uint32_t d, std::vector<foundstep>& steps, std::vector<std::uint32_t>& pool);

  // After a search of d that returned false: Z, which no step grows, and the
  // members of the right set it lacks, both in no particular order.
  void witness(std::uint32_t d, std::vector<std::uint32_t>& reached,
               std::vector<std::uint32_t>& missing) const;

 private:
  using u32 = std::uint32_t;

  // A step as the search took it. A sub-schema step needs the part of its
  // start, Z ∩ R outside closure(∅) as it stood then, that its additions rest
  // on; a dependency step its left set.
  struct takenstep {
    derivstep::kind by;
    u32 source;
    std::size_t start, nstart;  // in starts_
  };
  // Work waiting in a search: citing from an attribute (the dependencies of
  // one left member outside closure(∅) ∩ U, or the others), stepping on its
  // sub-schemas, or one step on a sub-schema that holds a wanted attribute,
  // in full or only if a kept closure settles it.
  enum class task : std::uint8_t { cite, citelate, citemany, steps, goal, quickgoal };
  struct pending {
    // The tier, the distance and the order of pushing, lower first.
    std::uint64_t key;
    u32 item;  // the attribute, or the sub-schema of a goal
    task what;
  };
  struct later {
    bool operator()(const pending& p, const pending& q) const { return p.key > q.key; }
  };

  void begin(u32 d);
  bool bypath();
  bool linksleave() const;
  bool linksreach() const;
  void planchain(std::size_t from, std::size_t to);
  void markgoals(u32 d);
  bool ingoal(u32 r, u32 a) const;
  void addz(u32 a, u32 cause);
  void push(u32 item, task what, std::uint64_t tier, std::uint64_t dist);
  void schedule(u32 a);
  void run(const pending& p);
  void cite(u32 a, waitlists& lists);
  bool isfan(u32 a) const { return hasbit(fan_, a); }
  bool towardgoals(u32 fan);
  bool throughfan(u32 fan, u32 r, u32 g);
  bool earlier(u32 x, u32 y) const { return schemapos_[x] < schemapos_[y]; }
  bool listed(std::span<const u32> schemas, u32 r) const;
  bool stepfrom(u32 r, u32 a, std::span<const u32> adds);
  bool citefor(u32 e, std::span<const u32> adds);
  u32 keptfor(u32 a);
  void steps(u32 a);
  std::size_t towardcost(std::size_t cap) const;
  void stepstoward(u32 a);
  // What a hub gives alone: entries [at, at + size) of gifts_, each a
  // sub-schema and the members [from, to) of giftpool_ it adds.
  struct hubgift {
    std::size_t at, size;
  };
  struct gift {
    u32 schema;
    std::size_t from, to;
  };
  std::size_t hubcost(u32 a, const hubgift& gift, std::size_t cap) const;
  std::span<const u32> pairsof(u32 a) const {
    return hubpairs_.off.empty() ? std::span<const u32>{} : hubpairs_[a];
  }
  void hubsteps(u32 a, const hubgift& gift);
  const hubgift* hubgives(u32 a);
  void step(u32 r, bool cachedonly = false);
  u32 reachabletop(u32 r) const;
  bool cachedstep(u32 r, u32 taken, bool maykeep);
  u32 closestep(u32 r, u32 taken, u32 missing, u32 floor);
  void remember(u32 r, std::size_t from);
  bool fromlast(u32 r, u32 taken, u32& missing);
  void keep(u32 c, u32 a);
  void markreach(std::size_t limit);
  void support(std::size_t from);
  void need(u32 a);
  void pickneeded(u32 d);
  void emitsteps(const std::vector<std::pair<u32, u32>>& pairs, bool bysource,
                 std::vector<foundstep>& steps, std::vector<u32>& pool) const;

  // The given input with its sub-schemas and its dependencies in other orders
  // (see nearbyinput), in which the search numbers them; the calls take and
  // give positions.
  std::vector<u32> schemapos_;  // the position of each sub-schema
  std::vector<u32> posof_, localof_;
  flatinput in_;
  keyedlists byschema_;  // the sub-schemas of each attribute, in input order
  keyedlists hubpairs_;  // those of each hub that hold another hub too, if any do
  u32 searched_ = 0;     // the local id of the dependency searched, whose position is below

  fclosure fc_;
  componentmap comps_;
  std::vector<std::uint8_t> eu_;  // in closure(∅) and in some sub-schema
  std::vector<u32> eulist_;       // those attributes
  // The citable dependencies with one left member outside closure(∅) ∩ U,
  // and those with more.
  waitlists waiting_, waitingmany_;
  std::vector<u32> cause_;   // the step that brought each attribute of Z
  std::vector<u32> parent_;  // the dependency that brought each, in a closure
  std::vector<u32> room_;    // attributes a step on each sub-schema may reach
  // The clock at each sub-schema's last step and each attribute's joining Z.
  std::vector<std::uint64_t> steptime_, jointime_;
  std::uint64_t clock_ = 0;
  stamps zmark_, ymark_, lmark_, dmark_, bmark_, amark_, needmark_, smember_, vmark_, gmark_,
      goalmark_, gqueued_, fmark_;
  std::vector<pending> heap_, low_, lastwork_;  // tiers 0 and 1, 2, 3
  std::vector<u32> hqueue_, deferred_, start_, goals_, dfs_;
  // The members of Z that are no hubs, in the order they joined, and the
  // sums of the lengths of their lists before each; for each attribute, how
  // many of them joined before it. Kept only when the input has a hub.
  std::vector<u32> smallz_;
  std::vector<std::size_t> smallsum_;
  std::vector<u32> smallat_;
  std::size_t yleft_ = 0;  // right-set members still missing from Z
  u32 lowest_ = 0;         // the lowest component of a wanted attribute
  u32 seq_ = 0;
  bool fknown_ = false;  // fmark_ and reach_ hold the closure of the left set
  std::vector<u32> reach_, toward_;
  std::uint32_t probes_ = 0;                // towardgoals ran so often in this search
  std::size_t work0_ = 0, reachtried_ = 0;  // the closures' work when the search began; see step

  std::vector<takenstep> taken_;
  std::vector<u32> starts_;
  std::vector<std::uint8_t> wanted_;  // per taken step
  std::vector<u32> stack_, eneeds_;
  std::vector<std::pair<u32, u32>> picked_;

  // Per component: how often its closure was met, and 1 + the number of its
  // kept closure in cached_, or 0.
  std::vector<u32> seen_, kept_;
  keptsets cached_;
  // The last closure step on each sub-schema: what it rested on and what it
  // added, as bits by position in the sub-schema; nothing added when none
  // was kept, and empty until the first is kept.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> last_;
  std::size_t cachebudget_ = 0;
  bool cachefull_ = false;
  bool singleleft_ = true;                     // every left set has one member outside closure(∅)
  bool skip_ = false;                          // see skipunreachable
  std::vector<std::uint64_t> fan_;             // a bit per attribute: see fanattributes
  std::vector<std::uint8_t> allowed_;          // per dependency, by local id
  std::unordered_map<u32, hubgift> hubgifts_;  // by hub, once met
  std::vector<gift> gifts_;
  std::vector<u32> giftpool_;
  std::optional<keyedlists>
      byright_;  // the dependencies whose right sets hold each attribute, once a fan is met
  // The sub-schema each dependency lies inside, or insidepaths::kNone; the
  // chains along them, once a search tries them; when the search tries them
  // next, by the size of Z.
  std::vector<u32> insideof_;
  // A bit per attribute that starts a link, and one per attribute that ends one.
  std::vector<std::uint64_t> linkstart_, linkend_;
  std::optional<insidepaths> paths_;
  std::size_t pathat_ = 0;
  std::vector<insidepaths::link> chain_;
  std::vector<u32> pathfrom_;
  stamps pmark_;                // the attributes of the chain planned
  std::vector<u32> pathindex_;  // the place of each in chain_
  // A step on a sub-schema, or citing dep when schema is insidepaths::kNone.
  struct pathstep {
    u32 schema, dep, start, add;
  };
  std::vector<pathstep> plan_;
};

#endif  // DEPKEEPER_EXPLAINSEARCH_H_
