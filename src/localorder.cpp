#include "localorder.h"

#include <algorithm>
#include <array>
#include <utility>

#include "pages.h"

namespace {

using u32 = std::uint32_t;

// Numbers handed out in chunks: each walker takes the numbers of its own
// chunk, so that what one walker meets in a row gets neighbouring numbers.
// Only the last chunk of each walker can be left part-used; `dense` closes
// the gaps they leave.
class chunks {
 public:
  static constexpr u32 kSize = 64;
  struct cursor {
    u32 next = 0, end = 0;
  };

  u32 take(cursor& c) {
    if (c.next == c.end) {
      c.next = top_;
      c.end = top_ += kSize;
      used_.push_back(0);
    }
    ++used_[c.next / kSize];
    return c.next++;
  }

  // Maps the numbers taken onto 0 .. count() - 1, keeping their order.
  void close() {
    before_.resize(used_.size());
    u32 sum = 0;
    for (std::size_t k = 0; k < used_.size(); ++k) {
      before_[k] = sum;
      sum += used_[k];
    }
    count_ = sum;
  }
  u32 dense(u32 x) const { return before_[x / kSize] + x % kSize; }
  u32 count() const { return count_; }
  u32 top() const { return top_; }

 private:
  u32 top_ = 0, count_ = 0;
  std::vector<u32> used_, before_;
};

class walk {
 public:
  walk(const flatinput& in, keyedlists byschema, std::span<const std::uint8_t> keep)
      : in_(in), byschema_(std::move(byschema)), keep_(keep) {
    newid_.assign(in.nattrs, kNoId);
  }

  localinput run() && {
    writeschemas(schemas());
    // The walk's arrays lie among the heap's blocks, which would otherwise
    // keep their pages while the copy is written.
    trimheap();
    deps();
    out_.newid = std::move(newid_);
    return std::move(out_);
  }

 private:
  static constexpr std::size_t kWalkers = 16;
  // The memory of the walkers' next steps is asked for in this many stages.
  static constexpr int kStages = 5;
  // Only the first few sub-schemas of the next attribute, and members of
  // each, are read ahead.
  static constexpr std::size_t kFew = 8;
  static constexpr std::size_t kMovingFrom = 4;
  struct walker {
    std::vector<u32> queue;
    std::size_t head = 0;
    chunks::cursor id, slot;
  };

  // Breadth-first walks from sub-schemas not reached yet, through the
  // attributes' sub-schemas, several at a time: a chain of sub-schemas is
  // walked one step after the other, and each step waits on memory that the
  // step before pointed to; the walkers' steps do not wait on each other.
  // Each sub-schema is kept with its members' new numbers when it is reached,
  // while they are at hand; gives the place in that order of the sub-schema
  // in each slot.
  pagesvector<u32> schemas() {
    reached_ = pagesvector<std::uint8_t>(in_.nschemas);  // zeros
    byslot_ = pagesvector<u32>(in_.nschemas + kWalkers * chunks::kSize, kNoId);
    std::array<walker, kWalkers> walkers;
    reachedsets_.ids.reserve(in_.start[in_.nschemas]);
    reachedsets_.start.reserve(in_.nschemas + 1);
    u32 root = 0;
    while (round(walkers, root)) {
    }
    byschema_ = {};
    reached_ = {};
    ids_.close();
    slots_.close();
    byslot_.resize(slots_.top());
    return std::move(byslot_);
  }

  // One step of every walker: the next attribute of its queue, or, its queue
  // done, the first sub-schema from `root` on not reached yet. False when no
  // walker had a step left.
  bool round(std::array<walker, kWalkers>& walkers, u32& root) {
    // With few walkers on their way, as when one holds the queue of a hub,
    // reading ahead costs more than it saves.
    std::size_t moving = 0;
    for (const walker& w : walkers) moving += w.head < w.queue.size() ? 1 : 0;
    for (int stage = 0; stage < kStages && moving >= kMovingFrom; ++stage)
      for (const walker& w : walkers) readahead(w, stage);
    bool busy = false;
    for (walker& w : walkers) {
      if (w.head == w.queue.size()) {
        w.queue.clear();
        w.head = 0;
        while (root < in_.nschemas && reached_[root]) ++root;
        if (root == in_.nschemas) continue;
        reach(w, root);
      } else {
        for (u32 r : byschema_[w.queue[w.head++]]) reach(w, r);
      }
      busy = true;
    }
    return busy;
  }

  // Keeps sub-schema r, unless reached before, in the walker's next slot,
  // with its members numbered; those met for the first time join the
  // walker's queue.
  void reach(walker& w, u32 r) {
    if (reached_[r]) return;
    reached_[r] = 1;
    byslot_[slots_.take(w.slot)] = static_cast<u32>(reachedsets_.count());
    for (u32 a : in_.schema(r)) {
      if (newid_[a] == kNoId) {
        newid_[a] = ids_.take(w.id);
        w.queue.push_back(a);
      }
      reachedsets_.ids.push_back(newid_[a]);
    }
    reachedsets_.closeset();
  }

  // The step each walker takes next is known before a round of their steps:
  // its memory is read in stages, each stage for all walkers, each stage
  // reading what the stage before brought, so that the misses of the walkers
  // overlap. Long lists need no reading ahead: their items do not wait on
  // each other.
  void readahead(const walker& w, int stage) const {
    if (w.head == w.queue.size()) return;
    auto first = [](std::span<const u32> list) { return list.first(std::min(list.size(), kFew)); };
    const u32 a = w.queue[w.head];
    if (stage == 0) return byschema_.touchplace(a);
    if (stage == 1) return byschema_.touchitems(a);
    for (u32 r : first(byschema_[a])) {
      const auto members = first(in_.schema(r));
      if (stage == 2) {
        touch(&reached_[r]);
      } else if (reached_[r]) {
        continue;
      } else if (stage == 3) {
        if (!members.empty()) touch(members.data());
      } else {
        for (u32 b : members) touch(&newid_[b]);
      }
    }
  }

  void add(std::span<const u32> set) {
    for (u32 a : set) out_.in.ids.push_back(newid_[a]);
    out_.in.closeset();
  }

  void writeschemas(pagesvector<u32> byslot) {
    for (u32& id : newid_)
      if (id != kNoId) id = ids_.dense(id);
    out_.in.nschemas = in_.nschemas;
    // Written whole but for the dependencies dropped, which are few in all
    // but inputs of many repeats.
    reservewhole(out_.in.ids, in_.ids.size());
    reservewhole(out_.in.start, in_.start.size());
    for (u32 k : byslot) {
      if (k == kNoId) continue;
      for (u32 a : reachedsets_.set(k)) out_.in.ids.push_back(ids_.dense(a));
      out_.in.closeset();
    }
    reachedsets_ = {};
  }

  // The dependencies by the new id of their first member, which their
  // searches meet first; attributes that no sub-schema holds are numbered
  // after the others. Each pass asks for the new ids it reads a few
  // dependencies ahead: they lie at random places.
  void deps() {
    const u32 ndeps = static_cast<u32>(in_.ndeps());
    auto ahead = [&](u32 d) {
      if (d + kAhead < ndeps && keep_[d + kAhead]) prefetchmembers(d + kAhead);
    };
    u32 nattrs = ids_.count();
    for (u32 d = 0; d < ndeps; ++d) {
      ahead(d);
      if (keep_[d])
        for (auto side : {in_.left(d), in_.right(d)})
          for (u32 a : side)
            if (newid_[a] == kNoId) newid_[a] = nattrs++;
    }
    out_.in.nattrs = nattrs;
    auto first = [&](u32 d) {
      auto left = in_.left(d), right = in_.right(d);
      return !left.empty() ? newid_[left[0]] : !right.empty() ? newid_[right[0]] : 0;
    };
    out_.dep = makelists(nattrs, [&](auto emit) {
                 for (u32 d = 0; d < ndeps; ++d) {
                   ahead(d);
                   if (keep_[d]) emit(first(d), d);
                 }
               }).items;
    writedeps();
  }

  // The kept dependencies in their new order, which reads the given ones at
  // random places: their places, their sets and their members' new ids are
  // asked for in three stages, kAhead dependencies apart.
  void writedeps() {
    const pagesvector<u32>& order = out_.dep;
    const std::size_t n = order.size();
    for (std::size_t i = 0; i < n; ++i) {
      if (i + 3 * kAhead < n)
        __builtin_prefetch(&in_.start[in_.nschemas + 2 * order[i + 3 * kAhead]]);
      if (i + 2 * kAhead < n) __builtin_prefetch(in_.left(order[i + 2 * kAhead]).data());
      if (i + kAhead < n) prefetchmembers(order[i + kAhead]);
      add(in_.left(order[i]));
      add(in_.right(order[i]));
    }
  }

  void prefetchmembers(u32 d) const {
    for (auto side : {in_.left(d), in_.right(d)})
      for (u32 a : side) __builtin_prefetch(&newid_[a]);
  }

  static constexpr u32 kAhead = 8;

  const flatinput& in_;
  keyedlists byschema_;  // released once the walks are done
  std::span<const std::uint8_t> keep_;
  pagesvector<u32> newid_;
  // While the walks run: a flag per sub-schema reached, and the place in the
  // order reached of the sub-schema in each slot.
  pagesvector<std::uint8_t> reached_;
  pagesvector<u32> byslot_;
  chunks ids_, slots_;
  // The sub-schemas in the order reached, in numbers taken, in pages of their own.
  idsets<pagesvector<u32>> reachedsets_;
  localinput out_;
};

}  // namespace

localinput localorder(const flatinput& in, keyedlists byschema,
                      std::span<const std::uint8_t> keep) {
  return walk(in, std::move(byschema), keep).run();
}
