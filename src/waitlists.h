// Dependencies waiting for their left sets to fill while a set Z grows: each
// waits on one member outside Z, in a list by that member.
#ifndef DEPKEEPER_WAITLISTS_H_
#define DEPKEEPER_WAITLISTS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "flatinput.h"
#include "idlists.h"
#include "pages.h"

class waitlists {
 public:
  // For the dependencies of `in`; `leftmembers` numbers every member of
  // their left sets (as the closure's lists by left member do) and must
  // outlive the waitlists.
  waitlists(const flatinput& in, const densenumbers& leftmembers)
      : keys_(leftmembers),
        head_(keys_.count(), kEnd),
        next_(in.ndeps()),  // written by wait() before it is read
        pos_(in.ndeps(), [&](std::size_t d) { return in.left(d).size() > 1; }) {}

  // Lets dependency d wait on `a`, a member of its left set; d must not wait
  // already.
  void wait(std::uint32_t d, std::uint32_t a) {
    std::uint32_t& head = head_[keys_.of(a)];
    next_[d] = head;
    head = d;
  }

  // Some dependency waits on `a`.
  bool waiting(std::uint32_t a) const {
    const std::uint32_t key = keys_.of(a);
    return key != densenumbers::kNone && head_[key] != kEnd;
  }

  // Starts a new Z: each dependency looks at its left set from the start.
  void begin() { pos_.next(); }

  // After `a` joined Z, for which inz(b) tells the members: each dependency
  // waiting on `a` moves on to a member of its left set outside Z, or, when
  // there is none, keeps waiting on `a` and is handed to fire(d), which
  // returns true to stop there. Returns how many dependencies were looked at.
  template <class InZ, class Fire>
  std::size_t joined(const flatinput& in, std::uint32_t a, InZ inz, Fire fire) {
    std::size_t seen = 0;
    const std::uint32_t key = keys_.of(a);
    if (key == densenumbers::kNone) return 0;
    for (std::uint32_t* link = &head_[key]; *link != kEnd;) {
      const std::uint32_t d = *link;
      auto left = in.left(d);
      ++seen;
      // A left set of one waits on that one member, which has joined.
      if (left.size() == 1) {
        link = &next_[d];
        if (fire(d)) break;
        continue;
      }
      // Every member before pos is in Z already, and Z only grows.
      std::uint32_t& pos = pos_.at(d, [] { return 0; });
      while (pos < left.size() && inz(left[pos])) ++pos;
      if (pos < left.size()) {
        *link = next_[d];
        wait(d, left[pos]);
        continue;
      }
      link = &next_[d];
      if (fire(d)) break;
    }
    return seen;
  }

 private:
  static constexpr std::uint32_t kEnd = ~std::uint32_t{0};

  const densenumbers& keys_;  // the attributes waited on, numbered for head_

  pagesvector<std::uint32_t> head_, next_;
  // The place in its left set of each dependency of several members, for
  // this Z.
  roundnumbers pos_;
};

#endif  // DEPKEEPER_WAITLISTS_H_
