#include <cstdlib>
#include <new>

#include "pages.h"

// Without a call for pages, the library's zeroed memory: its allocator takes
// large blocks from the system as pages that cost nothing until written.
void* takepages(std::size_t bytes) {
  void* p = std::calloc(bytes == 0 ? 1 : bytes, 1);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void freepages(void* p, std::size_t) { std::free(p); }

void droppages(void*, std::size_t) {}

void writtenwhole(void*, std::size_t) {}

void trimheap() {}
