// Small tools of the engine over dense ids: lists by key and visit stamps.
#ifndef DEPKEEPER_IDLISTS_H_
#define DEPKEEPER_IDLISTS_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <vector>

#include "uninitialised.h"

// Lists by key: the items of key k are items[off[k]] .. items[off[k + 1] - 1].
struct keyedlists {
  std::vector<std::uint32_t> off;
  std::vector<std::uint32_t> items;

  std::span<const std::uint32_t> operator[](std::uint32_t k) const {
    return {items.data() + off[k], items.data() + off[k + 1]};
  }
};

// Builds the lists from `each(emit)`, which calls emit(key, item) for every
// pair, the same pairs in the same order on both of its two calls. Every key
// is below `nkeys`. Items keep that order within their key.
template <class Each>
keyedlists makelists(std::uint32_t nkeys, Each each) {
  keyedlists l;
  l.off.assign(std::size_t{nkeys} + 1, 0);
  each([&](std::uint32_t k, std::uint32_t) { ++l.off[k + 1]; });
  for (std::uint32_t k = 0; k < nkeys; ++k) l.off[k + 1] += l.off[k];
  l.items.resize(l.off[nkeys]);
  each([&](std::uint32_t k, std::uint32_t item) { l.items[l.off[k]++] = item; });
  for (std::uint32_t k = nkeys; k > 0; --k) l.off[k] = l.off[k - 1];
  l.off[0] = 0;
  return l;
}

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

// A number per item that holds only for the current round: the first read
// of an item in a round sets it. The arrays are made at the first read, so
// that runs that never read one, as closures and searches over dependencies
// with one-member left sets, cost no memory for them.
class roundnumbers {
 public:
  explicit roundnumbers(std::size_t n) : n_(n) {}
  void next() {
    if (made_) made_->mark.next();
  }
  // The number of item i in this round; fresh() gives it at the first read.
  template <class Fresh>
  std::uint32_t& at(std::size_t i, Fresh fresh) {
    if (!made_) {
      made_ = std::make_unique<arrays>(n_);
      made_->mark.next();
    }
    if (!made_->mark.has(i)) {
      made_->mark.set(i);
      made_->number[i] = fresh();
    }
    return made_->number[i];
  }

 private:
  struct arrays {
    explicit arrays(std::size_t n) : number(uninitialised<std::uint32_t>(n)), mark(n) {}
    std::unique_ptr<std::uint32_t[]> number;  // written before it is read
    stamps mark;                              // number is valid in this round
  };
  std::size_t n_;
  std::unique_ptr<arrays> made_;
};

#endif  // DEPKEEPER_IDLISTS_H_
