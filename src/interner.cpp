#include "interner.h"

#include <cstdlib>
#include <limits>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include "hash.h"

namespace {

// The table's size at the start: small inputs never touch more.
constexpr std::size_t kFirstSize = std::size_t{1} << 12;

}  // namespace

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

interner::interner(std::size_t inputsize, unsigned offsetbits)
    : bits_(offsetbits), lowmask_((std::uint64_t{1} << offsetbits) - 1) {
  // Reserved address space, not memory, where there is room for it: the
  // store never moves, and never holds more than the input.
  if constexpr (sizeof(void*) >= 8) store_.reserve(inputsize);
  low_.push_back(0);
  allocate(kFirstSize);
}

void interner::ids(std::span<const std::string_view> batch, std::uint32_t* result) {
  hashes_.resize(batch.size());
  found_.assign(batch.size(), nullptr);
  for (std::size_t i = 0; i < batch.size(); ++i) {
    hashes_[i] = hashname(batch[i]);
    __builtin_prefetch(&slots_[home(hashes_[i])]);
  }
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const slot& at = slots_[home(hashes_[i])];
    if (at.idplus1 != 0 && at.tag == static_cast<std::uint32_t>(hashes_[i] >> 32)) {
      found_[i] = &at;
      __builtin_prefetch(&low_[at.idplus1 - 1]);
    }
  }
  for (std::size_t i = 0; i < batch.size(); ++i)
    if (found_[i]) __builtin_prefetch(store_.data() + where(found_[i]->idplus1 - 1));
  for (std::size_t i = 0; i < batch.size(); ++i) result[i] = id(batch[i], hashes_[i]);
}

std::uint32_t interner::id(std::string_view name, std::uint64_t hash) {
  const auto tag = static_cast<std::uint32_t>(hash >> 32);
  for (std::size_t i = home(hash);; i = i + 1 == size_ ? 0 : i + 1) {
    slot& at = slots_[i];
    if (at.idplus1 == 0) {
      // Ids are 32 bits, and the last value stays free as a mark.
      if (count_ == std::numeric_limits<std::uint32_t>::max() - 1) throw std::bad_alloc();
      add(name);
      at = {tag, ++count_};
      if (std::size_t{count_} * 4 > size_ * 3) grow();
      return count_ - 1;
    }
    if (at.tag == tag && this->name(at.idplus1 - 1) == name) return at.idplus1 - 1;
  }
}

// Appends the name of the next id to the store.
void interner::add(std::string_view name) {
  store_.insert(store_.end(), name.begin(), name.end());
  const std::uint64_t end = store_.size();
  while ((end >> bits_) > wraps_.size()) wraps_.push_back(count_ + 1);
  low_.push_back(static_cast<std::uint32_t>(end & lowmask_));
}

void interner::allocate(std::size_t size) {
  slots_ = zeroedtable(size);
  size_ = size;
}

// Doubles the table; each name's hash, computed again from the store in id
// order, gives its new place.
void interner::grow() {
  tableptr old = std::move(slots_);
  allocate(size_ * 2);
  old.reset();
  for (std::uint32_t k = 0; k < count_; ++k) {
    std::uint64_t hash = hashname(name(k));
    std::size_t i = home(hash);
    while (slots_[i].idplus1 != 0) i = i + 1 == size_ ? 0 : i + 1;
    slots_[i] = {static_cast<std::uint32_t>(hash >> 32), k + 1};
  }
}
