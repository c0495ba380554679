#include "interner.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include "hash.h"

void interner::tablefree::operator()(slot* p) const {
#ifdef __linux__
  munmap(p, bytes);
#else
  std::free(p);
#endif
}

// A zeroed array whose pages cost memory only once written. On Linux it asks
// for large pages: the table is read at random places, and with small pages
// nearly every look-up would also miss the address translation cache.
interner::tableptr interner::zeroedtable(std::size_t count) {
  std::size_t bytes = count * sizeof(slot);
#ifdef __linux__
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  madvise(p, bytes, MADV_HUGEPAGE);
#else
  void* p = std::calloc(count, sizeof(slot));
  if (p == nullptr) throw std::bad_alloc();
#endif
  return tableptr(static_cast<slot*>(p), tablefree{bytes});
}

interner::interner(std::string_view bytes) : bytes_(bytes) {
  allocate(std::max<std::size_t>(1 << 10, bytes.size() / 15));
}

void interner::ids(std::span<const std::string_view> batch, std::uint32_t* result) {
  hashes_.resize(batch.size());
  for (std::size_t i = 0; i < batch.size(); ++i) {
    hashes_[i] = hashname(batch[i]);
    __builtin_prefetch(&slots_[home(hashes_[i])]);
  }
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const slot& at = slots_[home(hashes_[i])];
    if (at.idplus1 != 0 && at.tag == static_cast<std::uint32_t>(hashes_[i] >> 32))
      __builtin_prefetch(bytes_.data() + at.off);
  }
  for (std::size_t i = 0; i < batch.size(); ++i) result[i] = id(batch[i], hashes_[i]);
}

std::uint32_t interner::id(std::string_view name, std::uint64_t hash) {
  const auto tag = static_cast<std::uint32_t>(hash >> 32);
  for (std::size_t i = home(hash);; i = i + 1 == size_ ? 0 : i + 1) {
    slot& at = slots_[i];
    if (at.idplus1 == 0) {
      at = {tag, ++count_, static_cast<std::uint32_t>(name.data() - bytes_.data()),
            static_cast<std::uint32_t>(name.size())};
      if (std::size_t{count_} * 4 > size_ * 3) grow();
      return count_ - 1;
    }
    if (at.tag == tag && bytes_.substr(at.off, at.len) == name) return at.idplus1 - 1;
  }
}

void interner::allocate(std::size_t size) {
  slots_ = zeroedtable(size);
  size_ = size;
}

// Doubles the table; the hash bits kept give each name its new place.
void interner::grow() {
  tableptr old = std::move(slots_);
  std::size_t oldsize = size_;
  allocate(size_ * 2);
  for (std::size_t k = 0; k < oldsize; ++k) {
    if (old[k].idplus1 == 0) continue;
    std::uint64_t hash = hashname(bytes_.substr(old[k].off, old[k].len));
    std::size_t i = home(hash);
    while (slots_[i].idplus1 != 0) i = i + 1 == size_ ? 0 : i + 1;
    slots_[i] = old[k];
  }
}
