// Memory in whole pages: zeroed memory taken from the system for large tables
// read at random places, where pages never written cost no memory, and the
// library heap's free pages handed back.
#ifndef DEPKEEPER_PAGES_H_
#define DEPKEEPER_PAGES_H_

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

// The size of a large page, where the system has them: blocks and arrays are
// placed and sized by it.
inline constexpr std::size_t kLargePage = std::size_t{2} << 20;

// `bytes` of zeroed memory; where the system has large pages it is asked for
// them, so that look-ups at random places miss the address translation cache
// less. Throws std::bad_alloc when there is none.
void* takepages(std::size_t bytes);
// Gives back what takepages(bytes) returned.
void freepages(void* p, std::size_t bytes);
// The bytes [p, p + bytes), inside memory from takepages, are not needed any
// more: the system may take their memory back, and they are undefined after.
// Does nothing where the system cannot do it.
void droppages(void* p, std::size_t bytes);

// Hands the pages of the library heap's freed blocks back to the system, so
// that a phase's temporaries do not stay resident through the next phase.
// Does nothing where the library cannot do it.
void trimheap();

// Memory in [p, p + bytes), from any allocator, will be written from front
// to back: where the system has large pages, and the block holds two or
// more, the whole ones inside it are asked for, so that one fault brings
// many pages.
// What is written costs memory rounded up to a large page. Does nothing
// where the system cannot.
// The mark outlives the block: a later block of the library heap at those
// addresses gets large pages too, which costs memory where it is written
// only in places. Arrays of one phase use pagesvector instead.
void writtenwhole(void* p, std::size_t bytes);

// Reserves room for `n` elements in `v`, to be written from front to back
// (see writtenwhole).
template <class Vector>
void reservewhole(Vector& v, std::size_t n) {
  v.reserve(n);
  writtenwhole(v.data(), n * sizeof(*v.data()));
}

// An allocator of whole pages from takepages, for large arrays that live for
// one phase: they are handed back to the system when freed, and never leave
// the library heap's blocks marked for large pages. Arrays below a large
// page, which could not have large pages, come zeroed from the library heap
// instead, which hands the room that one phase freed to the next rather than
// fresh pages that fault again.
// Elements made without a value are left as the memory holds them, which is
// zero where nothing was written yet: a new pagesvector<T>(n), or one grown
// only past its largest size so far, holds zeros without writing them, so
// that its fresh pages are not filled twice. Growing again into room that a
// shrink left gives what was there before.
template <class T>
struct pagesallocator {
  using value_type = T;
  pagesallocator() = default;
  template <class U>
  explicit pagesallocator(const pagesallocator<U>&) {}
  T* allocate(std::size_t n) {
    if (n * sizeof(T) >= kLargePage) return static_cast<T*>(takepages(n * sizeof(T)));
    void* p = std::calloc(n == 0 ? 1 : n, sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) {
    if (n * sizeof(T) >= kLargePage) return freepages(p, n * sizeof(T));
    std::free(p);
  }
  template <class U>
  void construct(U* p) {
    static_assert(std::is_trivial_v<U>, "zero bytes must make a valid element");
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  bool operator==(const pagesallocator&) const { return true; }
};
template <class T>
using pagesvector = std::vector<T, pagesallocator<T>>;

template <class T>
struct pagesdelete {
  std::size_t bytes;
  void operator()(T* p) const { freepages(p, bytes); }
};
template <class T>
using pagesptr = std::unique_ptr<T[], pagesdelete<T>>;

// An array of `count` elements of T, all bytes zero.
template <class T>
pagesptr<T> zeroedpages(std::size_t count) {
  static_assert(std::is_trivial_v<T>, "the elements are made by zeroing their bytes");
  const std::size_t bytes = count * sizeof(T);
  return pagesptr<T>(static_cast<T*>(takepages(bytes)), pagesdelete<T>{bytes});
}

#endif  // DEPKEEPER_PAGES_H_
