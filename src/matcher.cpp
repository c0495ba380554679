#include "matcher.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "names.h"

// True when the names of the echoed dependency `dep` (left and right side
// together) are exactly the names of the echoed sub-schema `schema`.
bool sameset(std::string_view schema, const setref& dep) {
  std::string_view left = dep.view().substr(0, dep.split);
  std::string_view right = dep.view().substr(dep.split + 2);
  // Most often the sub-schema reads as the left names, a comma and the right
  // names; its names are then those of both sides, as neither side is empty.
  if (!left.empty() && !right.empty() && schema.size() == left.size() + 1 + right.size() &&
      schema[left.size()] == ',' && std::memcmp(schema.data(), left.data(), left.size()) == 0 &&
      std::memcmp(schema.data() + left.size() + 1, right.data(), right.size()) == 0)
    return true;
  namecursor s(schema), l(left), r(right);
  while (l.more() || r.more()) {
    std::string_view next;
    if (!r.more() || (l.more() && before(l.peek(), r.peek()))) {
      next = l.peek();
      l.next();
    } else if (!l.more() || before(r.peek(), l.peek())) {
      next = r.peek();
      r.next();
    } else {
      next = l.peek();
      l.next();
      r.next();
    }
    if (!s.more() || !same(s.peek(), next)) return false;
    s.next();
  }
  return !s.more();
}

void matcher::add(const matchpart& part) {
  unmatched_ = unmatched_ || part.unmatched;
  if (part.schemaref.size() > 0) {
    parts_.push_back(&part);
    first_.push_back(first_.back() + part.schemaref.size());
  }
  if (unmatched_) return;
  for (std::size_t k = 0; k < part.depref.size(); ++k) {
    const setref& dep = part.depref[k];
    if (at_ < parts_.size() && sameset(parts_[at_]->schemaref[in_].view(), dep)) {
      if (++in_ == parts_[at_]->schemaref.size()) {
        ++at_;
        in_ = 0;
      }
    } else {
      misses_.push_back(&dep);
    }
  }
}

bool matcher::resolve(const std::function<bool()>& changed) const {
  if (unmatched_) return false;
  if (misses_.empty()) return true;
  // Asked every few dozen sets, so that a run whose input changed while it was
  // read stops soon, whatever the table has come to hold.
  constexpr std::size_t kAskEvery = 64;
  auto gone = [&](std::size_t k) { return k % kAskEvery == 0 && changed && changed(); };
  const std::size_t count = first_.back();
  // Places hold a sub-schema's index + 1 (0 for a free place) in 32 bits; the
  // engine, which takes over otherwise, has the same bound on its ids.
  if (count >= std::numeric_limits<std::uint32_t>::max()) return false;
  std::size_t size = 16;
  while (size < 2 * count) size *= 2;
  std::vector<std::uint32_t> table(size, 0);
  const std::size_t mask = size - 1;
  auto home = [&](std::uint64_t h) { return static_cast<std::size_t>(h ^ (h >> 29)) & mask; };
  // The high half of each sub-schema's hash, which spares most comparisons
  // of names; the low half chose its place.
  std::vector<std::uint32_t> tags(count);
  auto tag = [](std::uint64_t h) { return static_cast<std::uint32_t>(h >> 32); };
  for (std::size_t g = 0; g < count; ++g) {
    if (gone(g)) return false;
    // Equal sets echo as equal text; one of them in the table is enough, and
    // repeats would pile into one run of places that every look-up walks.
    std::string_view text = schema(g).view();
    std::uint64_t h = sethash(text, {});
    tags[g] = tag(h);
    std::size_t i = home(h);
    while (table[i] != 0 && (tags[table[i] - 1] != tags[g] || schema(table[i] - 1).view() != text))
      i = (i + 1) & mask;
    if (table[i] == 0) table[i] = static_cast<std::uint32_t>(g + 1);
  }
  for (std::size_t k = 0; k < misses_.size(); ++k) {
    if (gone(k)) return false;
    const setref* dep = misses_[k];
    std::string_view text = dep->view();
    std::uint64_t h = sethash(text.substr(0, dep->split), text.substr(dep->split + 2));
    for (std::size_t i = home(h);; i = (i + 1) & mask) {
      if (table[i] == 0) return false;
      if (tags[table[i] - 1] == tag(h) && sameset(schema(table[i] - 1).view(), *dep)) break;
    }
  }
  return true;
}

const setref& matcher::schema(std::size_t g) const {
  auto p =
      static_cast<std::size_t>(std::upper_bound(first_.begin(), first_.end(), g) - first_.begin()) -
      1;
  return parts_[p]->schemaref[g - first_[p]];
}

// The order-free hash of the union of two echoed name lists, each sorted and
// without repeats: the sum of the hashes of its names.
std::uint64_t matcher::sethash(std::string_view a, std::string_view b) const {
  std::uint64_t h = 0;
  namecursor x(a), y(b);
  while (x.more() || y.more()) {
    if (!y.more() || (x.more() && before(x.peek(), y.peek()))) {
      h += hash_(x.peek());
      x.next();
    } else {
      if (x.more() && same(x.peek(), y.peek())) x.next();
      h += hash_(y.peek());
      y.next();
    }
  }
  return h;
}
