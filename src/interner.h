// Dense ids for the names of an input, in order of first appearance.
#ifndef DEPKEEPER_INTERNER_H_
#define DEPKEEPER_INTERNER_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "nametable.h"
#include "pages.h"

// An open addressing table of ids, with a copy of each distinct name in a
// store of its own, so that the input's bytes are not needed once read. The
// table starts small and doubles at three quarters full: its size follows the
// number of distinct names, whatever the size of the input.
class interner {
 public:
  // `inputsize` is the size of the input the names come from, the most the
  // store can need; on 64-bit systems the store reserves that much address
  // space, which costs memory only once written. `offsetbits` is the width of
  // the offsets kept per name (tests make it small to reach stores larger
  // than the offsets cover). Throws std::bad_alloc when the table cannot be had.
  explicit interner(std::size_t inputsize, unsigned offsetbits = 32);
  // Keeps no copy of the names: each new one is pushed to `names`, whose
  // size must be count(), as it gets its id, and is read back from there. A
  // name of at most 15 bytes is then one read instead of its place and its
  // bytes. The bytes of longer names must outlive both.
  explicit interner(nametable& names);

  // The number of distinct names seen.
  std::uint32_t count() const { return count_; }

  // Writes the id of each name of `batch` to `result`. The loads of the table,
  // of the names' places and of the names are issued for the whole batch
  // before any is needed, so that their latencies overlap. Throws
  // std::bad_alloc when the names would need 2^32 ids or more.
  void ids(std::span<const std::string_view> batch, std::uint32_t* result);

  // The same, for names whose hashes are given, in `hashes`: hashof of each,
  // or any hashes that are equal for equal names.
  void ids(std::span<const std::string_view> batch, const std::uint32_t* hashes,
           std::uint32_t* result);

  // The hash that the table keeps of `name`; a pure function of the name for
  // the whole run, so that another thread may compute it.
  static std::uint32_t hashof(std::string_view name);

  // Written by lookup() for a name that has no id; never an id itself.
  static constexpr std::uint32_t kNone = 0xffffffff;

  // Writes the id of each name of `batch` to `result`, or kNone for a name
  // not seen; adds no name. The loads overlap as in ids().
  void lookup(std::span<const std::string_view> batch, std::uint32_t* result);

  // The name of `id`, which must be below count(); valid until the next call
  // of ids().
  std::string_view name(std::uint32_t id) const {
    if (names_) return (*names_)[id];
    std::uint64_t from = where(id);
    return {store_.get() + from, static_cast<std::size_t>(where(id + 1) - from)};
  }

 private:
  // One place of the table: the 32 bits of the name's hash that give its
  // first place, and its id + 1 (0 for a free place).
  struct slot {
    std::uint32_t hash, idplus1;
  };
  void prefetch(std::span<const std::string_view> batch);
  void prefetchplaces(std::size_t n, const std::uint32_t* hashes);
  // Asks for where the name of `id` is: its place in names_, or its offsets.
  void prefetchplace(std::uint32_t id) const {
    __builtin_prefetch(names_ ? names_->placeof(id) : static_cast<const void*>(&low_[id]));
  }
  bool holds(std::uint32_t id, std::string_view name) const;
  std::uint32_t likely(std::uint32_t hash) const;
  std::uint32_t id(std::string_view name, std::uint32_t hash);
  std::uint32_t find(std::string_view name, std::uint32_t hash) const;
  void add(std::string_view name);
  // Where the name of `id` starts in the store: its low bits, and as high
  // bits the number of wraps at or before it.
  std::uint64_t where(std::uint32_t id) const {
    if (wraps_.empty()) return low_[id];
    auto high = static_cast<std::uint64_t>(std::upper_bound(wraps_.begin(), wraps_.end(), id) -
                                           wraps_.begin());
    return std::uint64_t{low_[id]} | high << bits_;
  }
  // The first place to try: the hash scaled to the table size, so that the
  // places keep the order of the hashes.
  std::size_t home(std::uint32_t hash) const {
    return static_cast<std::size_t>(std::uint64_t{hash} * size_ >> 32);
  }
  void allocate(std::size_t size);
  void grow();

  pagesptr<slot> slots_;
  std::size_t size_ = 0;
  std::uint32_t count_ = 0;
  unsigned bits_;
  std::uint64_t lowmask_;
  std::unique_ptr<char[]> store_;      // the distinct names, in id order
  std::size_t stored_ = 0, room_ = 0;  // the bytes used and had in store_
  std::vector<std::uint32_t> low_;     // the low bits of where each name starts, and the end
  std::vector<std::uint32_t> wraps_;   // the first id at or past each multiple of 2^bits_
  std::vector<std::uint32_t> hashes_;
  nametable* names_ = nullptr;  // where the names are, when not in store_
};

#endif  // DEPKEEPER_INTERNER_H_
