#include <sys/mman.h>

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

void trimheap() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}
