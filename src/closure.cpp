/*
 * Prepares and resets the state of a closure walk that counts down missing left-set members. The
 * constructor runs the walk once, with E still blank and no hubs known, to find E; the counts
 * follow from E, and the hubs from both. Each stage reads what the one before settled, so their
 * order must stay. The arrays are kept from one closure to the next, so an fclosure serves one
 * closure at a time.
 */
#include "closure.h"

#include <algorithm>
#include <cstring>

namespace {

sparselists depsbyleft(const flatinput& in, std::span<const std::uint8_t> drop) {
  return makesparselists(in.nattrs, in.ndeps(), [&](auto emit) {
    for (std::uint32_t d = 0; d < in.ndeps(); ++d)
      if (drop.empty() || !drop[d])
        for (std::uint32_t a : in.left(d)) emit(a, d);
  });
}

}  // namespace

// Only left sets of several members get a counter; walk fires a dependency with one needed member
// directly.
fclosure::fclosure(const flatinput& in, std::span<const std::uint8_t> drop)
    : in_(in),
      byleft_(depsbyleft(in, drop)),
      count_(in.ndeps(), [&](std::size_t d) { return in.left(d).size() > 1; }),
      mark_(in.nattrs),
      ine_(in.nattrs / 64 + 1, 0) {
  // A closure can reach every attribute; reserved whole, only what is used
  // is touched.
  queue_.reserve(in.nattrs);
  // E: the dependencies with an empty left set fire first.
  begin();
  auto never = [](std::uint32_t) { return false; };
  for (std::uint32_t d = 0; d < in.ndeps(); ++d)
    if (in.left(d).empty() && (drop.empty() || !drop[d])) fire(d, never);
  propagate(never);
  // Usually E is empty, and each count starts at the size of the left set.
  if (!queue_.empty()) {
    // ine_ stays zero until the walk is over, so the members of E were queued like others; from
    // here on closures skip them.
    for (std::uint32_t a : queue_) setbit(ine_, a);
    elist_.assign(queue_.begin(), queue_.end());
    need_.resize(in.ndeps());
    for (std::uint32_t d = 0; d < in.ndeps(); ++d) {
      // A left set {0, 1, 2} with 1 in E needs 2. One wholly in E needs 0 and is not visited
      // again, its right set being in E already.
      need_[d] = static_cast<std::uint32_t>(in.left(d).size());
      for (std::uint32_t a : in.left(d)) need_[d] -= ine(a) ? 1 : 0;
    }
  }
  findhubs();
}

// Finds the hubs outside E, counts for each dependency its members outside E
// that are no hubs, and moves to the front of each hub's list the
// dependencies that have none.
void fclosure::findhubs() {
  const auto& keys = byleft_.keys;
  for (std::uint32_t a = 0; a < in_.nattrs; ++a) {
    // An attribute in 64 left sets is no hub, one in 65 is. Going through a in ascending order
    // leaves hubs_ sorted, which hubslot's binary search relies on.
    if (ine(a) || keys.of(a) == densenumbers::kNone || byleft_[a].size() <= kLongList) continue;
    if (hubbits_.empty()) hubbits_.assign(in_.nattrs / 64 + 1, 0);
    setbit(hubbits_, a);
    hubs_.push_back({a, 0});
  }
  if (hubs_.empty()) return;
  softneed_.resize(in_.ndeps());
  for (std::uint32_t d = 0; d < in_.ndeps(); ++d) {
    const std::uint32_t hubs = hubsin(d), n = need(d);
    const bool mixed = hubs > 0 && hubs < n;
    // One hub and three others give n = 4 and a count of 3, stored as 0x83; two hubs alone give 2
    // without the flag. Counts of 127 or more are stored as 127, which sends soft() to counted().
    const std::uint32_t count = std::min<std::uint32_t>(mixed ? n - hubs : n, kCounted);
    softneed_[d] = static_cast<std::uint8_t>(count | (mixed ? kWithHubs : 0));
  }
  packedlists& lists = byleft_.lists;
  std::vector<std::uint32_t> own, other;
  for (hub& h : hubs_) {
    own.clear();
    other.clear();
    // The list is read out in full before its bytes are overwritten below. The same ids go back at
    // the same width, so the offsets of other lists still hold.
    for (std::uint32_t d : byleft_[h.attr]) (softneed_[d] & kWithHubs ? other : own).push_back(d);
    h.own = static_cast<std::uint32_t>(own.size());
    own.insert(own.end(), other.begin(), other.end());
    std::uint8_t* at = lists.bytes.data() + std::size_t{lists.off[keys.of(h.attr)]} * lists.width;
    for (std::uint32_t d : own) {
      std::memcpy(at, &d, lists.width);  // as makepackedlists writes it
      at += lists.width;
    }
  }
}

// soft(d) for a left set too large to keep its count in a byte.
std::uint32_t fclosure::counted(std::uint32_t d) const {
  // The byte reads 127 both for exactly 127 and for more, so the count is made afresh: a hub and
  // 150 others give 151 - 1 = 150.
  const std::uint32_t n = need(d);
  return softneed_[d] & kWithHubs ? n - hubsin(d) : n;
}

std::uint32_t fclosure::hubsin(std::uint32_t d) const {
  const auto left = in_.left(d);
  return static_cast<std::uint32_t>(
      std::count_if(left.begin(), left.end(), [&](std::uint32_t a) { return ishub(a); }));
}

std::uint32_t fclosure::hubslot(std::uint32_t a) const {
  // Valid only for a hub; for another attribute this would give the slot of the next hub or the
  // end.
  auto it = std::lower_bound(hubs_.begin(), hubs_.end(), a,
                             [](const hub& h, std::uint32_t x) { return h.attr < x; });
  return static_cast<std::uint32_t>(it - hubs_.begin());
}

void fclosure::park(std::uint32_t d, std::uint32_t hub) {
  if (parked_.empty()) parked_.resize(hubs_.size());
  const std::uint32_t slot = hubslot(hub);
  // A slot is noted when its list gets its first entry, so filled_ holds it once. A dependency
  // waits for one hub at a time; when that hub is walked, settle may park it again under another.
  if (parked_[slot].empty()) filled_.push_back(slot);
  parked_[slot].push_back(d);
}

void fclosure::begin() {
  mark_.next();
  count_.next();
  queue_.clear();
  // Lists left over from the last closure must go, or their dependencies would fire in this one
  // without their other members. Only filled slots are visited.
  for (std::uint32_t slot : filled_) parked_[slot].clear();
  filled_.clear();
}

std::vector<std::uint32_t> flatclosure(const flatinput& in, std::span<const std::uint32_t> x) {
  fclosure fc(in);
  fc.close(x, [](std::uint32_t) { return false; });
  std::vector<std::uint32_t> result = fc.elist();
  // close skips members of E, so the two parts share no id.
  result.insert(result.end(), fc.reached().begin(), fc.reached().end());
  return result;
}

std::vector<std::uint64_t> fanattributes(const flatinput& in) {
  constexpr std::size_t kFanFrom = 64;
  std::vector<std::uint8_t> weight(in.nattrs, 0);
  auto add = [&](std::span<const std::uint32_t> set, std::size_t n) {
    // Both the addend and the sum are capped at 64, so a byte holds the weight. A sub-schema of 40
    // and a right set of 30 give 70, kept as 64: a fan. Attributes that follow twice count twice.
    const std::size_t w = std::min(n, kFanFrom);
    for (std::uint32_t a : set)
      weight[a] = static_cast<std::uint8_t>(std::min(weight[a] + w, kFanFrom));
  };
  for (std::uint32_t r = 0; r < in.nschemas; ++r) add(in.schema(r), in.schema(r).size());
  for (std::size_t d = 0; d < in.ndeps(); ++d) add(in.left(d), in.right(d).size());
  std::vector<std::uint64_t> fans(in.nattrs / 64 + 1, 0);
  for (std::uint32_t a = 0; a < in.nattrs; ++a)
    if (weight[a] >= kFanFrom) setbit(fans, a);
  return fans;
}
