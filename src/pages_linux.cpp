#include <sys/mman.h>

#include <cstdint>
#include <new>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "pages.h"

namespace {

constexpr std::uintptr_t kLarge = kLargePage;
constexpr std::uintptr_t kPage = 4096;

std::uintptr_t roundup(std::uintptr_t x, std::uintptr_t to) { return (x + to - 1) & ~(to - 1); }

void* mapped(std::size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return p;
}

// The length of the block that takepages(bytes) maps, from a large page on:
// its end rounded up to a large page when that adds at most half of one.
std::uintptr_t blocklength(std::size_t bytes) {
  const std::uintptr_t whole = roundup(bytes, kLarge);
  return whole - bytes <= kLarge / 2 ? whole : roundup(bytes, kPage);
}

}  // namespace

// A block of a large page or more starts on a large page's boundary, and
// its end is rounded up to one when that adds at most half a large page, so
// that all of it, or all but less than half a large page at its end, gets
// large pages: the system gives them only where a whole one lies inside the
// block. What rounding adds costs memory only where written.
void* takepages(std::size_t bytes) {
  if (bytes < kLarge) {
    void* p = mapped(bytes);
    madvise(p, bytes, MADV_HUGEPAGE);
    return p;
  }
  // Mapped with a large page to spare, then cut to the block inside it.
  const std::uintptr_t length = blocklength(bytes);
  const auto base = reinterpret_cast<std::uintptr_t>(mapped(length + kLarge));
  const std::uintptr_t from = roundup(base, kLarge);
  const std::uintptr_t to = from + length;
  const std::uintptr_t end = base + length + kLarge;
  if (from > base) munmap(reinterpret_cast<void*>(base), from - base);
  if (end > to) munmap(reinterpret_cast<void*>(to), end - to);
  madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(from);
}

void freepages(void* p, std::size_t bytes) {
  munmap(p, bytes < kLarge ? bytes : blocklength(bytes));
}

void droppages(void* p, std::size_t bytes) { madvise(p, bytes, MADV_DONTNEED); }

void writtenwhole(void* p, std::size_t bytes) {
  // Only the large pages wholly inside the block: the memory around it is
  // not ours. A fault costs several microseconds where the system runs in
  // a virtual machine, so a block of two large pages already gains; below
  // that, the large page that is only partly written would cost more than
  // the faults it saves.
  if (bytes < 2 * kLarge) return;
  const auto from = roundup(reinterpret_cast<std::uintptr_t>(p), kLarge);
  const auto to = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(kLarge - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

void trimheap() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}
