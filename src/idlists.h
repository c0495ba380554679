// Small tools of the engine over dense ids: lists by key and visit stamps.
#ifndef DEPKEEPER_IDLISTS_H_
#define DEPKEEPER_IDLISTS_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <vector>

#include "bits.h"
#include "pages.h"
#include "uninitialised.h"

// Reads the byte at p so that its memory is on its way before it is needed;
// for memory at random places, read for several items before any of them is
// used, so that the misses overlap. A prefetch may be dropped when the
// address is not in the translation cache, as most at random places in large
// arrays are not: there reads gained where prefetches gained little.
inline void touch(const void* p) {
  static_cast<void>(*static_cast<const volatile std::uint8_t*>(p));
}

// Lists by key: the items of key k are items[off[k]] .. items[off[k + 1] - 1].
struct keyedlists {
  pagesvector<std::uint32_t> off;
  pagesvector<std::uint32_t> items;

  std::span<const std::uint32_t> operator[](std::uint32_t k) const {
    return {items.data() + off[k], items.data() + off[k + 1]};
  }

  // Reading the list of k ahead takes two reads, each best made for many
  // keys before the next (see touch): where the list lies, then its items.
  void touchplace(std::uint32_t k) const { touch(&off[k]); }
  void touchitems(std::uint32_t k) const {
    if (off[k] != off[k + 1]) touch(items.data() + off[k]);
  }
};

// Reads ahead the lists of the keys that `keys(visit)` calls visit(k) for,
// the same keys on both of its calls: where each lies for all of them, then
// the items, so that the misses overlap.
template <class Keys>
void touchlists(const keyedlists& lists, Keys keys) {
  keys([&](std::uint32_t k) { lists.touchplace(k); });
  keys([&](std::uint32_t k) { lists.touchitems(k); });
}

// Builds the lists from `each(emit)`, which calls emit(key, item) for every
// pair, the same pairs in the same order on both of its two calls. Every key
// is below `nkeys`. Items keep that order within their key.
template <class Each>
keyedlists makelists(std::uint32_t nkeys, Each each) {
  keyedlists l;
  l.off.resize(std::size_t{nkeys} + 1);  // zeros
  each([&](std::uint32_t k, std::uint32_t) { ++l.off[k + 1]; });
  for (std::uint32_t k = 0; k < nkeys; ++k) l.off[k + 1] += l.off[k];
  l.items.resize(l.off[nkeys]);
  each([&](std::uint32_t k, std::uint32_t item) { l.items[l.off[k]++] = item; });
  for (std::uint32_t k = nkeys; k > 0; --k) l.off[k] = l.off[k - 1];
  l.off[0] = 0;
  return l;
}

// The edges of a depth-first walk over nodes that lie at random places. Along
// a chain each step waits for the memory of the next node: each node's record
// (a `Record` with members `begin` and `target` besides the walk's own) holds
// where its edges lie and the end of its first edge, so that entering a node
// waits for its record only.
template <class Record>
class walkedges {
 public:
  // No edge; as a walk's place in a node's edges, the place before the first.
  static constexpr std::uint32_t kNone = 0xffffffff;

  // Where a walk stands at a node on its stack: the node, and its place in
  // the node's edges (see next).
  struct place {
    std::uint32_t at;
    std::uint32_t pos = kNone;
  };

  // The edges of key v in `lists` leave node v; their places are copied into
  // the records, zeros elsewhere, and the lists of places freed.
  explicit walkedges(keyedlists lists) : items_(std::move(lists.items)) {
    const std::size_t n = lists.off.size() - 1;
    node_.resize(n + 1);
    for (std::size_t v = 0; v <= n; ++v) {
      node_[v].begin = lists.off[v];
      node_[v].target = v < n && lists.off[v] < lists.off[v + 1] ? items_[lists.off[v]] : kNone;
    }
    lists.off = pagesvector<std::uint32_t>();
  }

  std::uint32_t size() const { return static_cast<std::uint32_t>(node_.size() - 1); }
  Record& operator[](std::uint32_t v) { return node_[v]; }
  const Record& operator[](std::uint32_t v) const { return node_[v]; }

  // The end of the edge of v after `pos`, which moves on to it, or kNone
  // when no edge is left.
  std::uint32_t next(std::uint32_t v, std::uint32_t& pos) const {
    if (pos == kNone) {
      pos = node_[v].begin + 1;
      return node_[v].target;
    }
    return pos < node_[v + 1].begin ? items_[pos++] : kNone;
  }

  // The ends of v's edges, the first `most` of them at most.
  std::span<const std::uint32_t> edges(std::uint32_t v, std::uint32_t most = kNone) const {
    const std::uint32_t from = node_[v].begin;
    return {items_.data() + from, std::min(node_[v + 1].begin - from, most)};
  }

  // Frees the edges; the records stay.
  void dropedges() { items_ = pagesvector<std::uint32_t>(); }

 private:
  pagesvector<std::uint32_t> items_;
  pagesvector<Record> node_;  // and one past the last, for the last one's end
};

// Calls walkfrom(v) for every node of `nodes` that no edge enters, then for
// every node: a walk begun inside a chain would leave the part of the chain
// before it in a tree of its own, while one begun where no edge enters takes
// the whole chain. walkfrom(v) must do nothing for a node already walked.
template <class Record, class Walk>
void walkfromroots(const walkedges<Record>& nodes, Walk walkfrom) {
  const std::uint32_t n = nodes.size();
  std::vector<std::uint64_t> entered(n / 64 + 1, 0);
  for (std::uint32_t v = 0; v < n; ++v)
    for (std::uint32_t w : nodes.edges(v)) setbit(entered, w);
  for (std::uint32_t v = 0; v < n; ++v)
    if (!hasbit(entered, v)) walkfrom(v);
  for (std::uint32_t v = 0; v < n; ++v) walkfrom(v);
}

// Walks depth first from `root` along the edges of `nodes`, into each node b
// for which fresh(b) holds when an edge reaches it: enter(b, from, edge) as
// it enters b from `from` by the edge at place `edge` among the edges of all
// nodes (both walkedges<Record>::kNone for the root), leave(a) once all below
// a is walked. `stack` is empty before and after.
template <class Record, class Fresh, class Enter, class Leave>
void walkdepthfirst(const walkedges<Record>& nodes,
                    std::vector<typename walkedges<Record>::place>& stack, std::uint32_t root,
                    Fresh fresh, Enter enter, Leave leave) {
  constexpr std::uint32_t kNone = walkedges<Record>::kNone;
  enter(root, kNone, kNone);
  stack.push_back({root});
  while (!stack.empty()) {
    auto& top = stack.back();
    const std::uint32_t a = top.at;
    const std::uint32_t b = nodes.next(a, top.pos);
    if (b == kNone) {
      leave(a);
      stack.pop_back();
    } else if (fresh(b)) {
      // next() has moved the place just past the edge it followed.
      enter(b, a, top.pos - 1);
      stack.push_back({b});
    }
  }
}

// Items of 3 or 4 bytes each, read as 32-bit ids (low byte first, as on
// every platform the tool is built for).
class packedspan {
 public:
  packedspan(const std::uint8_t* at, std::size_t n, std::uint32_t width)
      : at_(at), n_(n), width_(width) {}

  class iterator {
   public:
    iterator(const std::uint8_t* at, std::uint32_t width) : at_(at), width_(width) {}
    std::uint32_t operator*() const { return read(at_, width_); }
    iterator& operator++() {
      at_ += width_;
      return *this;
    }
    bool operator==(const iterator& other) const { return at_ == other.at_; }

   private:
    const std::uint8_t* at_;
    std::uint32_t width_;
  };

  std::size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  std::uint32_t operator[](std::size_t i) const { return read(at_ + i * width_, width_); }
  packedspan first(std::size_t n) const { return {at_, n, width_}; }
  iterator begin() const { return {at_, width_}; }
  iterator end() const { return {at_ + n_ * width_, width_}; }

  // The item at `at`; the 4 bytes from `at` must be readable.
  static std::uint32_t read(const std::uint8_t* at, std::uint32_t width) {
    std::uint32_t v;
    std::memcpy(&v, at, 4);
    return width == 4 ? v : v & 0xffffff;
  }

 private:
  const std::uint8_t* at_;
  std::size_t n_;
  std::uint32_t width_;
};

// Lists by key as keyedlists, with items in 3 bytes each when all are below
// 2^24, as the ids of inputs of up to some million sets are: a quarter less
// room for the items.
struct packedlists {
  pagesvector<std::uint32_t> off;
  pagesvector<std::uint8_t> bytes;  // the items, `width` bytes each, and 1 byte to spare
  std::uint32_t width = 4;

  packedspan operator[](std::uint32_t k) const {
    return {bytes.data() + std::size_t{off[k]} * width, off[k + 1] - off[k], width};
  }
};

// As makelists, for items below `bound`.
template <class Each>
packedlists makepackedlists(std::uint32_t nkeys, std::size_t bound, Each each) {
  packedlists l;
  l.width = bound <= (std::size_t{1} << 24) ? 3 : 4;
  l.off.resize(std::size_t{nkeys} + 1);  // zeros
  each([&](std::uint32_t k, std::uint32_t) { ++l.off[k + 1]; });
  for (std::uint32_t k = 0; k < nkeys; ++k) l.off[k + 1] += l.off[k];
  l.bytes.resize(std::size_t{l.off[nkeys]} * l.width + 1);
  each([&](std::uint32_t k, std::uint32_t item) {
    std::memcpy(l.bytes.data() + std::size_t{l.off[k]++} * l.width, &item, l.width);
  });
  for (std::uint32_t k = nkeys; k > 0; --k) l.off[k] = l.off[k - 1];
  l.off[0] = 0;
  return l;
}

// Ids in 3 bytes each when all are below 2^24, else in 4.
class packedids {
 public:
  packedids() = default;
  // The ids of `from`, all below `bound`.
  packedids(std::span<const std::uint32_t> from, std::size_t bound)
      : packedids(static_cast<std::uint32_t>(from.size()), bound,
                  [from](std::uint32_t i) { return from[i]; }) {}
  // The ids get(0) .. get(n - 1), all below `bound`.
  template <class Get>
  packedids(std::uint32_t n, std::size_t bound, Get get)
      : width_(bound <= (std::size_t{1} << 24) ? 3 : 4), n_(n) {
    bytes_.resize(n_ * width_ + 1);
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t id = get(i);
      std::memcpy(bytes_.data() + i * width_, &id, width_);
    }
  }
  std::uint32_t operator[](std::size_t i) const {
    return packedspan::read(bytes_.data() + i * width_, width_);
  }
  std::size_t size() const { return n_; }

 private:
  pagesvector<std::uint8_t> bytes_;  // and 1 byte to spare
  std::uint32_t width_ = 4;
  std::size_t n_ = 0;
};

// Counts from 0 to 3, in 2 bits each; larger ones are kept as 3.
class smallcounts {
 public:
  void push_back(std::uint32_t count) {
    if (n_ % 32 == 0) words_.push_back(0);
    words_.back() |= std::uint64_t{std::min<std::uint32_t>(count, 3)} << (n_ % 32 * 2);
    ++n_;
  }
  std::uint32_t operator[](std::size_t i) const { return (words_[i / 32] >> (i % 32 * 2)) & 3; }
  std::size_t size() const { return n_; }

 private:
  std::vector<std::uint64_t> words_;
  std::size_t n_ = 0;
};

// An array of `n` zeros of a trivial type. Large ones come as fresh pages
// from the system, which cost memory only once written: a search that reads
// a small part of an array indexed by attribute does not pay for the rest.
template <class T>
class zeroes {
  static_assert(std::is_trivial_v<T>);

 public:
  explicit zeroes(std::size_t n)
      : at_(static_cast<T*>(std::calloc(std::max<std::size_t>(n, 1), sizeof(T)))), n_(n) {
    if (!at_) throw std::bad_alloc();
  }
  T& operator[](std::size_t i) { return at_[i]; }
  const T& operator[](std::size_t i) const { return at_[i]; }
  std::size_t size() const { return n_; }
  T* begin() { return at_.get(); }
  T* end() { return at_.get() + n_; }

  // Zeros again, on fresh pages; the old ones are handed back first.
  void renew() {
    at_.reset();
    *this = zeroes(n_);
  }

 private:
  struct release {
    void operator()(T* p) const { std::free(p); }
  };
  std::unique_ptr<T[], release> at_;
  std::size_t n_;
};

// Visit stamps: marking with the current epoch replaces clearing an array.
// Sixteen bits keep the arrays small; the rare wrap-around takes fresh zeros.
class stamps {
 public:
  explicit stamps(std::size_t n) : at_(n) {}
  void next() {
    if (++epoch_ == 0) {
      at_.renew();
      epoch_ = 1;
    }
  }
  bool has(std::size_t i) const { return at_[i] == epoch_; }
  void set(std::size_t i) { at_[i] = epoch_; }
  void unset(std::size_t i) { at_[i] = 0; }

 private:
  zeroes<std::uint16_t> at_;
  std::uint16_t epoch_ = 0;
};

// A set of the items below n, numbered densely in their order: one bit per
// item and a count per 64 items, 2 bits per item in all. Items are added,
// then numbered once by seal(). A set of more than half the items numbers
// every item below n as itself instead: it would save little room, and each
// lookup would cost a count.
class densenumbers {
 public:
  explicit densenumbers(std::size_t n = 0) : words_((n + 63) / 64), count_(n) {}
  // The items i below n for which test(i) holds.
  template <class Test>
  densenumbers(std::size_t n, Test test) : densenumbers(n) {
    for (std::size_t i = 0; i < n; ++i)
      if (test(i)) add(i);
    seal();
  }

  void add(std::size_t i) { words_[i / 64].bits |= std::uint64_t{1} << (i % 64); }
  void seal() {
    std::uint32_t count = 0;
    for (word& w : words_) {
      w.before = count;
      count += ones(w.bits);
    }
    if (count <= count_ / 2) {
      count_ = count;
    } else {
      words_ = std::vector<word>();
    }
  }

  static constexpr std::uint32_t kNone = ~std::uint32_t{0};
  // The number of item i, or kNone when i is not in the set.
  std::uint32_t of(std::size_t i) const {
    if (words_.empty()) return static_cast<std::uint32_t>(i);
    const word& w = words_[i / 64];
    const std::uint64_t below = std::uint64_t{1} << (i % 64);
    if ((w.bits & below) == 0) return kNone;
    return w.before + ones(w.bits & (below - 1));
  }
  // The numbers run from 0 to count() - 1.
  std::size_t count() const { return count_; }

 private:
  struct word {
    std::uint64_t bits = 0;
    std::uint32_t before = 0;  // members in the words before
  };

  // Counted in place: without a processor flag the library's popcount is a
  // call.
  static std::uint32_t ones(std::uint64_t x) {
    x -= (x >> 1) & 0x5555555555555555;
    x = (x & 0x3333333333333333) + ((x >> 2) & 0x3333333333333333);
    x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0f;
    return static_cast<std::uint32_t>((x * 0x0101010101010101) >> 56);
  }

  std::vector<word> words_;  // empty when every item is numbered as itself
  std::size_t count_;
};

// Lists by key where many keys have none: only the keys with a list take
// room, through their dense numbers.
struct sparselists {
  densenumbers keys;
  packedlists lists;

  packedspan operator[](std::uint32_t k) const {
    const std::uint32_t at = keys.of(k);
    if (at == densenumbers::kNone) return {nullptr, 0, lists.width};
    return lists[at];
  }
};

// As makepackedlists; `each` is called three times.
template <class Each>
sparselists makesparselists(std::uint32_t nkeys, std::size_t bound, Each each) {
  sparselists l{densenumbers(nkeys), {}};
  each([&](std::uint32_t k, std::uint32_t) { l.keys.add(k); });
  l.keys.seal();
  l.lists = makepackedlists(static_cast<std::uint32_t>(l.keys.count()), bound, [&](auto emit) {
    each([&](std::uint32_t k, std::uint32_t item) { emit(l.keys.of(k), item); });
  });
  return l;
}

// A number per item that holds only for the current round: the first read
// of an item in a round sets it. Only the items that passed a test may be
// read, and only they take room. The arrays are made at the first read, so
// that runs that never read one, as closures and searches over dependencies
// with one-member left sets, cost no memory for them.
class roundnumbers {
 public:
  template <class Test>
  roundnumbers(std::size_t n, Test test) : items_(n, test) {}
  void next() {
    if (made_) made_->mark.next();
  }
  // The number of item i in this round; fresh() gives it at the first read.
  template <class Fresh>
  std::uint32_t& at(std::size_t i, Fresh fresh) {
    if (!made_) {
      made_ = std::make_unique<arrays>(items_.count());
      made_->mark.next();
    }
    const std::uint32_t k = items_.of(i);
    if (!made_->mark.has(k)) {
      made_->mark.set(k);
      made_->number[k] = fresh();
    }
    return made_->number[k];
  }

 private:
  struct arrays {
    explicit arrays(std::size_t n) : number(uninitialised<std::uint32_t>(n)), mark(n) {}
    std::unique_ptr<std::uint32_t[]> number;  // written before it is read
    stamps mark;                              // number is valid in this round
  };
  densenumbers items_;
  std::unique_ptr<arrays> made_;
};

#endif  // DEPKEEPER_IDLISTS_H_
