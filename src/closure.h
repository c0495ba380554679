// Attribute closures over dense ids, linear in the size of the dependency list.
#ifndef DEPKEEPER_CLOSURE_H_
#define DEPKEEPER_CLOSURE_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "bits.h"
#include "flatinput.h"
#include "idlists.h"
#include "pages.h"

// Closures under the whole dependency list of a flatinput (its sub-schemas are
// not used): each dependency counts the members of its left set still missing
// and fires when the count reaches zero. E, the closure of the empty set, lies
// in every closure; its members count as present from the start and are never
// listed. The flatinput must outlive the fclosure.
class fclosure {
 public:
  // The dependencies marked in `drop` (one flag each, or none at all) are
  // left out; they must add nothing to any closure, as a repeat of a kept
  // dependency or one whose right set lies in its left set does.
  explicit fclosure(const flatinput& in, std::span<const std::uint8_t> drop = {});

  bool ine(std::uint32_t a) const { return hasbit(ine_, a); }
  const std::vector<std::uint32_t>& elist() const { return elist_; }
  // True when a is a member of the left set of a dependency kept.
  bool inleft(std::uint32_t a) const { return !byleft_[a].empty(); }
  // The members of the left set of d outside E.
  std::uint32_t need(std::uint32_t d) const {
    return need_.empty() ? static_cast<std::uint32_t>(in_.left(d).size()) : need_[d];
  }

  // Computes the closure of `from` and E; `from` must not repeat an id. Calls
  // stop(b) for each attribute b outside E that joins beyond `from`; the walk
  // ends when stop returns true. Afterwards reached() lists the members found
  // outside E, `from` first.
  template <class Stop>
  void close(std::span<const std::uint32_t> from, Stop stop) {
    close(from, stop, [](std::uint32_t) { return true; });
  }
  // The same, but the dependencies of a member b are followed only when
  // follow(b) holds: what lies beyond the others is not looked for.
  template <class Stop, class Follow>
  void close(std::span<const std::uint32_t> from, Stop stop, Follow follow) {
    begin();
    for (std::uint32_t a : from) {
      if (ine(a) || mark_.has(a)) continue;
      mark_.set(a);
      queue_.push_back(a);
    }
    propagate(stop, follow);
  }
  const pagesvector<std::uint32_t>& reached() const { return queue_; }
  // Numbers the members of the left sets of the dependencies kept, densely
  // (see densenumbers): those of all dependencies when none were dropped.
  const densenumbers& leftmembers() const { return byleft_.keys; }
  // During a call of stop(b): the dependency whose firing brought b.
  std::uint32_t firing() const { return firing_; }
  // The dependencies visited by all closures so far: a measure of their work.
  std::size_t work() const { return work_; }

 private:
  void begin();

  template <class Stop>
  bool fire(std::uint32_t d, Stop& stop) {
    firing_ = d;
    for (std::uint32_t b : in_.right(d)) {
      if (ine(b) || mark_.has(b)) continue;
      mark_.set(b);
      queue_.push_back(b);
      if (stop(b)) return true;
    }
    return false;
  }

  template <class Stop>
  void propagate(Stop stop) {
    propagate(stop, [](std::uint32_t) { return true; });
  }
  template <class Stop, class Follow>
  void propagate(Stop stop, Follow follow) {
    for (std::size_t i = 0; i < queue_.size(); ++i)
      if (follow(queue_[i]) && walk(queue_[i], stop)) return;
  }

  // Visits the dependencies of a, a member of this closure; true when stop
  // asked to end. A hub's list starts with the dependencies whose left sets
  // hold only hubs outside E, and only those are visited; the others fire
  // when their last member that is no hub is visited, or wait for the hub
  // they lack (`parked_`). So a closure that never needs a hub's long list
  // does not read it.
  template <class Stop>
  bool walk(std::uint32_t a, Stop& stop) {
    auto deps = byleft_[a];
    std::uint32_t slot = kNone;
    if (ishub(a)) {
      slot = hubslot(a);
      deps = deps.first(hubs_[slot].own);
    }
    work_ += deps.size() + 1;
    for (std::uint32_t d : deps) {
      // The one member outside E of a left set of one is here.
      if (need(d) == 1) {
        if (fire(d, stop)) return true;
        continue;
      }
      if (--count_.at(d, [&] { return soft(d); }) == 0 && settle(d, stop)) return true;
    }
    if (slot == kNone || slot >= parked_.size()) return false;
    // parked_[slot] does not grow meanwhile: a is in this closure.
    work_ += parked_[slot].size();
    for (std::size_t i = 0; i < parked_[slot].size(); ++i)
      if (settle(parked_[slot][i], stop)) return true;
    return false;
  }
  // d's members that are no hubs have all been visited: d fires when its
  // hubs are in this closure, else waits for one that is not.
  template <class Stop>
  bool settle(std::uint32_t d, Stop& stop) {
    if (softneed_.empty() || !(softneed_[d] & kWithHubs)) return fire(d, stop);
    for (std::uint32_t b : in_.left(d)) {
      if (!ishub(b) || mark_.has(b)) continue;
      park(d, b);
      return false;
    }
    return fire(d, stop);
  }
  void park(std::uint32_t d, std::uint32_t hub);
  // What a dependency's count starts from: the members of its left set
  // outside E, but only those that are no hubs when it has others.
  std::uint32_t soft(std::uint32_t d) const {
    if (softneed_.empty()) return need(d);
    const std::uint32_t n = softneed_[d] & ~kWithHubs;
    return n < kCounted ? n : counted(d);
  }
  std::uint32_t counted(std::uint32_t d) const;
  std::uint32_t hubsin(std::uint32_t d) const;  // the hubs in d's left set
  bool ishub(std::uint32_t a) const { return !hubbits_.empty() && hasbit(hubbits_, a); }
  std::uint32_t hubslot(std::uint32_t a) const;
  void findhubs();

  // A member outside E of more left sets than this is a hub.
  static constexpr std::size_t kLongList = 64;
  static constexpr std::uint32_t kNone = ~std::uint32_t{0};
  // softneed_: the count below kCounted (else counted again), and kWithHubs.
  static constexpr std::uint8_t kWithHubs = 0x80, kCounted = 0x7f;
  struct hub {
    std::uint32_t attr, own;  // own: the dependencies of only hubs, first in its list
  };

  const flatinput& in_;
  sparselists byleft_;               // the dependencies by the members of their left sets
  std::vector<std::uint32_t> need_;  // left members outside E; none kept while E is empty
  roundnumbers count_;  // left members still missing in this closure, for left sets of several
  stamps mark_;         // in this closure
  std::vector<std::uint64_t> ine_;  // a bit per attribute in E
  std::vector<std::uint32_t> elist_;
  pagesvector<std::uint32_t> queue_;
  // With hubs: a bit per hub, the hubs by attribute, per dependency soft()
  // and kWithHubs when its count leaves hubs to look at; per hub the
  // dependencies waiting for it in this closure, and which lists are filled.
  std::vector<std::uint64_t> hubbits_;
  std::vector<hub> hubs_;
  std::vector<std::uint8_t> softneed_;
  std::vector<std::vector<std::uint32_t>> parked_;
  std::vector<std::uint32_t> filled_;
  std::uint32_t firing_ = 0;
  std::size_t work_ = 0;
};

// The closure of `x` under the dependencies of `in` (its sub-schemas are not
// used), in no particular order. `x` must not repeat an id.
std::vector<std::uint32_t> flatclosure(const flatinput& in, std::span<const std::uint32_t> x);

// A bit per attribute from which 64 attributes or more follow at once,
// counted over the right sets of the dependencies whose left sets hold it and
// the sub-schemas that hold it. Many searches can meet one, each wanting
// another part of the large Z it gives.
std::vector<std::uint64_t> fanattributes(const flatinput& in);

#endif  // DEPKEEPER_CLOSURE_H_
