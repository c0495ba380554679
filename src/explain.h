// Why a decomposition preserves each dependency, or why it does not: for every
// dependency a reason that can be checked step by step.
#ifndef DEPKEEPER_EXPLAIN_H_
#define DEPKEEPER_EXPLAIN_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "files.h"
#include "flatinput.h"
#include "nametable.h"

// How a dependency X -> Y stands.
enum class depstatus : std::uint8_t {
  trivial,  // Y lies in X
  inside,   // X and Y lie in one sub-schema
  derived,  // the sub-schemas derive it, in the steps given
  lost,     // Z, all that the sub-schemas derive from X, misses part of Y
};

// One step of a derivation: Z grows by `adds`, attributes it lacked. A step by
// a sub-schema R adds members of closure(Z ∩ R) ∩ R, the closure taken under
// the whole dependency list; a step by a dependency cites an earlier one,
// derived or inside, whose left set lies in Z, and adds members of its right
// set.
struct derivstep {
  enum class kind : std::uint8_t { schema, dependency };
  kind by;
  std::uint32_t source;  // the position of the sub-schema or dependency
  std::span<const std::uint32_t> adds;
};

class explanation;

// Handed each run of dependencies [from, to) whose reasons are final, in
// input order, so that they can be written while the rest is explained: the
// first run is [0, 0), handed out once the input is read, before any
// dependency is explained, so that what comes before the dependencies can be
// written meanwhile; the runs after it, if any, are not empty, the first
// starts at 0 and the last ends at ndeps(). Only while it runs do the steps
// and lists of those dependencies hold; their status stays.
using explainedrun = std::function<void(const explanation& ex, std::size_t from, std::size_t to)>;

// Where the runs are handed out: in the caller's thread between searches, or
// on a second thread while the next run is searched. A second thread calls
// the handler in the same order, one run at a time, and may read only the
// input, the names and the run's dependencies; when the system gives no
// thread, the runs are handed out between searches.
enum class handing : std::uint8_t { between, beside };

// The explanation of one input. Attributes are the ids of input(); every list
// it hands out (adds, reached, missing, repair, and the sets of input()) is in
// the report's order, names ascending byte-wise. Positions count from 0 in
// input order.
class explanation {
 public:
  const flatinput& input() const { return in_; }
  std::string_view name(std::uint32_t id) const { return names_[id]; }
  // Where that name, or its view, is held, to read it ahead.
  const void* nameplace(std::uint32_t id) const { return names_.placeof(id); }
  std::size_t ndeps() const { return entries_.size(); }

  depstatus status(std::size_t d) const { return entries_[d].status; }
  // Inside: the first sub-schema that holds both sides.
  std::uint32_t schema(std::size_t d) const { return static_cast<std::uint32_t>(entries_[d].a); }
  // Derived: the steps from the left set, in order, until the right set lies in Z.
  std::size_t nsteps(std::size_t d) const { return entries_[d].b; }
  derivstep step(std::size_t d, std::size_t k) const;
  // Lost: Z, which holds the left set and which no sub-schema step grows; the
  // right-set members missing from it; the sub-schema of the left set and the
  // missing members, whose addition to the decomposition would preserve it.
  std::span<const std::uint32_t> reached(std::size_t d) const { return list(d, 0); }
  std::span<const std::uint32_t> missing(std::size_t d) const { return list(d, 1); }
  std::span<const std::uint32_t> repair(std::size_t d) const { return list(d, 2); }

  // True when no dependency is lost: the report's verdict.
  bool preserving() const { return preserving_; }

 private:
  friend class explainer;
  friend explanation explain(std::string_view bytes, const explainedrun& each, handing how,
                             std::size_t window, std::size_t hold);
  friend explanation explainsets(const ::input& in, const explainedrun& each);

  struct entry {
    depstatus status = depstatus::trivial;
    // inside: the sub-schema; derived: the first step; lost: the first list
    std::size_t a = 0;
    // derived: the number of steps; lost: the first list in outlists_
    std::size_t b = 0;
  };
  struct stepentry {
    derivstep::kind by;
    std::uint32_t source;
    std::size_t adds, nadds;  // in steppool_
  };
  struct listentry {
    std::size_t at, size;  // in pool_
  };

  void publish(std::size_t from, std::size_t to, std::span<const std::uint32_t> later);
  void movesteps(std::size_t d, std::vector<stepentry>& steps, std::vector<std::uint32_t>& pool);
  std::size_t movelists(std::size_t d, std::vector<listentry>& lists,
                        std::vector<std::uint32_t>& pool) const;

  std::span<const std::uint32_t> list(std::size_t d, std::size_t which) const {
    const listentry& l = outlists_[entries_[d].b + which];
    return {outpool_.data() + l.at, l.size};
  }

  flatinput in_;
  // Short names held in the table, long ones as views into the input or
  // into namestore_, whose bytes stay in place when the explanation is moved.
  nametable names_;
  std::vector<char> namestore_;
  std::vector<entry> entries_;
  std::vector<stepentry> steps_;
  std::vector<listentry> lists_;         // three per lost dependency
  std::vector<std::uint32_t> pool_;      // the members of the lists
  std::vector<std::uint32_t> steppool_;  // what the steps add
  // The steps of the dependencies handed out last, and copies of their lost
  // lists: what a handler reads while the search fills the ones above.
  std::vector<stepentry> outsteps_;
  std::vector<std::uint32_t> outsteppool_;
  std::vector<listentry> outlists_;
  std::vector<std::uint32_t> outpool_;
  bool preserving_ = true;
};

// In the header, as the writer asks for every step.
inline derivstep explanation::step(std::size_t d, std::size_t k) const {
  const stepentry& s = outsteps_[entries_[d].a + k];
  return {s.by, s.source, {outsteppool_.data() + s.adds, s.nadds}};
}

// The dependencies of an input with more than this many are searched in
// windows of this many, each in an order that keeps the memory a search
// reads near that of the search before, and handed out one window at a time;
// a dependency may then cite only the inside ones before it and the derived
// ones before it already found. Smaller inputs are searched in input order,
// each dependency citing any inside or derived one before it, and handed out
// in runs of 4096.
inline constexpr std::size_t kExplainWindow = 32768;

// A run is also handed out early, after the dependency that brings the steps
// and lost lists held since the last run, counted with their members, to
// this many: one dependency's derivation or witness can be as long as a
// chain of the input, and a run of them far larger than the input. A window whose steps reach it
// searches the rest of its dependencies in input order, handed out as they go, while those it
// searched before keep their steps until their run.
inline constexpr std::size_t kExplainHold = std::size_t{1} << 19;

// Explains the input `bytes`, read by the input grammar, handing the runs of
// dependencies to `each` when it is given, as `how` says; `window` as
// kExplainWindow, `hold` as kExplainHold, both at least 1. The names are
// views into `bytes`, which must outlive the explanation. Its verdict is
// always that of the report. An exception thrown by `each` leaves here.
explanation explain(std::string_view bytes, const explainedrun& each = {},
                    handing how = handing::between, std::size_t window = kExplainWindow,
                    std::size_t hold = kExplainHold);

// The same for an input already read into sets, which must outlive the
// explanation. The reasons are those explain gives for the bytes; where two
// steps tie, the order of the names in a set, which sets do not keep, can
// decide which one a derivation takes.
explanation explainsets(const ::input& in, const explainedrun& each = {});

#endif  // DEPKEEPER_EXPLAIN_H_
