#include "insidepaths.h"

#include <algorithm>

insidepaths::insidepaths(const flatinput& in, std::span<const std::uint8_t> eu,
                         std::span<const std::uint32_t> insideof)
    : seen_(in.nattrs) {
  std::vector<link> all;
  for (u32 e = 0; e < in.ndeps(); ++e)
    if (insideof[e] != kNone) links(in, eu, e, [&](link l) { all.push_back(l); });
  forward_ = bylink(in.nattrs, all, true, fdep_);
  backward_ = bylink(in.nattrs, all, false, bdep_);
}

// The links by their first attribute (ahead) or their second: the other
// attribute of each, and beside it, in `deps`, its dependency.
keyedlists insidepaths::bylink(u32 nattrs, const std::vector<link>& links, bool ahead,
                               pagesvector<u32>& deps) {
  keyedlists lists = makelists(nattrs, [&](auto emit) {
    for (u32 k = 0; k < links.size(); ++k) emit(ahead ? links[k].from : links[k].to, k);
  });
  deps.resize(lists.items.size());
  for (std::size_t i = 0; i < lists.items.size(); ++i) {
    const link& l = links[lists.items[i]];
    deps[i] = l.dep;
    lists.items[i] = ahead ? l.to : l.from;
  }
  return lists;
}

// The side with the shorter level widens, level by level, so that each
// reads about as far as the other and their work meets near the middle.
bool insidepaths::find(std::span<const u32> from, u32 to, std::size_t most, std::size_t& budget,
                       std::vector<link>& chain) {
  if (++epoch_ == 0) {
    std::fill(seen_.begin(), seen_.end(), seen{});
    epoch_ = 1;
  }
  level_[0].clear();
  for (u32 a : from) {
    if (seen_[a].from == epoch_) continue;
    seen_[a].from = epoch_;
    seen_[a].byfrom = kNone;
    level_[0].push_back(a);
  }
  seen_[to].to = epoch_;
  seen_[to].byto = kNone;
  level_[1].assign(1, to);
  // A chain met after the sides widened this often has at most as many links.
  for (std::size_t levels = 0; levels < most; ++levels) {
    if (level_[0].empty() || level_[1].empty() || budget == 0) return false;
    if (widen(level_[0].size() <= level_[1].size(), budget)) {
      read(chain);
      return true;
    }
  }
  return false;
}

// Widens one side by a whole level: true when it met the other side, at
// meet_. The new level replaces the side's last one.
bool insidepaths::widen(bool ahead, std::size_t& budget) {
  const keyedlists& lists = ahead ? forward_ : backward_;
  std::vector<u32>& level = level_[ahead ? 0 : 1];
  next_.clear();
  for (u32 a : level) {
    for (u32 k = lists.off[a]; k < lists.off[a + 1]; ++k) {
      if (budget == 0) return false;
      --budget;
      const u32 b = lists.items[k];
      seen& s = seen_[b];
      if ((ahead ? s.from : s.to) == epoch_) continue;
      (ahead ? s.from : s.to) = epoch_;
      (ahead ? s.byfrom : s.byto) = a;
      if ((ahead ? s.to : s.from) == epoch_) {
        meet_ = b;
        return true;
      }
      next_.push_back(b);
    }
  }
  level.swap(next_);
  return false;
}

// The link between attribute `self` and `other`, which a side reached
// from self: a link of self's list holds other.
insidepaths::link insidepaths::linkat(bool ahead, u32 self, u32 other) const {
  const keyedlists& lists = ahead ? forward_ : backward_;
  u32 k = lists.off[self];
  while (lists.items[k] != other) ++k;
  return ahead ? link{fdep_[k], self, other} : link{bdep_[k], other, self};
}

void insidepaths::read(std::vector<link>& chain) const {
  const std::size_t at = chain.size();
  for (u32 a = meet_; seen_[a].byfrom != kNone; a = chain.back().from)
    chain.push_back(linkat(true, seen_[a].byfrom, a));
  std::reverse(chain.begin() + static_cast<std::ptrdiff_t>(at), chain.end());
  for (u32 a = meet_; seen_[a].byto != kNone; a = chain.back().to)
    chain.push_back(linkat(false, seen_[a].byto, a));
}
