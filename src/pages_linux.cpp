#include <sys/mman.h>

#include <cstdint>
#include <new>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "pages.h"

void* takepages(std::size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  madvise(p, bytes, MADV_HUGEPAGE);
  return p;
}

void freepages(void* p, std::size_t bytes) { munmap(p, bytes); }

void droppages(void* p, std::size_t bytes) { madvise(p, bytes, MADV_DONTNEED); }

void writtenwhole(void* p, std::size_t bytes) {
  // Only the large pages wholly inside the block: the memory around it is
  // not ours. A fault costs several microseconds where the system runs in
  // a virtual machine, so a block of two large pages already gains; below
  // that, the large page that is only partly written would cost more than
  // the faults it saves.
  constexpr std::uintptr_t kLarge = std::uintptr_t{2} << 20;
  if (bytes < 2 * kLarge) return;
  const auto from = (reinterpret_cast<std::uintptr_t>(p) + kLarge - 1) & ~(kLarge - 1);
  const auto to = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(kLarge - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

void trimheap() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}
