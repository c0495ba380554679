#include "interner.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "hash.h"
#include "uninitialised.h"

namespace {

// The table's size at the start: small inputs never touch more.
constexpr std::size_t kFirstSize = std::size_t{1} << 12;

}  // namespace

interner::interner(std::size_t inputsize, unsigned offsetbits)
    : bits_(offsetbits), lowmask_((std::uint64_t{1} << offsetbits) - 1) {
  // Reserved address space, not memory, where there is room for it: the
  // store never moves, and never holds more than the input; a distinct name
  // takes at least two bytes of it, with its separator, but for the empty one.
  if constexpr (sizeof(void*) >= 8) {
    room_ = inputsize;
    reservewhole(low_, inputsize / 2 + 2);
  }
  store_ = uninitialised<char>(room_);
  writtenwhole(store_.get(), room_);
  low_.push_back(0);
  allocate(kFirstSize);
}

interner::interner(nametable& names) : bits_(32), lowmask_(0xffffffff), names_(&names) {
  allocate(kFirstSize);
}

void interner::ids(std::span<const std::string_view> batch, std::uint32_t* result) {
  hashes_.resize(batch.size());
  for (std::size_t i = 0; i < batch.size(); ++i) hashes_[i] = hashof(batch[i]);
  ids(batch, hashes_.data(), result);
}

void interner::lookup(std::span<const std::string_view> batch, std::uint32_t* result) {
  prefetch(batch);
  for (std::size_t i = 0; i < batch.size(); ++i) result[i] = find(batch[i], hashes_[i]);
}

// The loads run ahead of the interning in three stages, each kAhead names
// before the next: the place, then the name's place, then the name, so that
// each stage finds what the one before asked for.
void interner::ids(std::span<const std::string_view> batch, const std::uint32_t* hashes,
                   std::uint32_t* result) {
  constexpr std::size_t kAhead = 16;
  const std::size_t n = batch.size();
  for (std::size_t i = 0; i < n + 3 * kAhead; ++i) {
    if (i < n) __builtin_prefetch(&slots_[home(hashes[i])]);
    if (i >= kAhead && i - kAhead < n) {
      const std::uint32_t got = likely(hashes[i - kAhead]);
      if (got != 0) prefetchplace(got - 1);
    }
    if (!names_ && i >= 2 * kAhead && i - 2 * kAhead < n) {
      const std::uint32_t got = likely(hashes[i - 2 * kAhead]);
      if (got != 0) __builtin_prefetch(store_.get() + where(got - 1));
    }
    if (i >= 3 * kAhead) result[i - 3 * kAhead] = id(batch[i - 3 * kAhead], hashes[i - 3 * kAhead]);
  }
}

std::uint32_t interner::hashof(std::string_view name) {
  return static_cast<std::uint32_t>(hashname(name));
}

// Hashes the batch into hashes_ and issues the loads (see prefetchplaces).
void interner::prefetch(std::span<const std::string_view> batch) {
  hashes_.resize(batch.size());
  for (std::size_t i = 0; i < batch.size(); ++i) hashes_[i] = hashof(batch[i]);
  prefetchplaces(batch.size(), hashes_.data());
}

// Issues the loads of the places of `n` hashes, of their names' places and
// of their names.
void interner::prefetchplaces(std::size_t n, const std::uint32_t* hashes) {
  for (std::size_t i = 0; i < n; ++i) __builtin_prefetch(&slots_[home(hashes[i])]);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t got = likely(hashes[i]);
    if (got != 0) prefetchplace(got - 1);
  }
  if (names_) return;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t got = likely(hashes[i]);
    if (got != 0) __builtin_prefetch(store_.get() + where(got - 1));
  }
}

// The id + 1 of the first place from the hash's home on that holds the
// same hash, looking at most at the places of the home's cache line and the
// next; 0 when none does. Only a hint for the loads: the name is not compared.
std::uint32_t interner::likely(std::uint32_t hash) const {
  std::size_t i = home(hash);
  for (int step = 0; step < 8; ++step, i = i + 1 == size_ ? 0 : i + 1) {
    const slot& at = slots_[i];
    if (at.idplus1 == 0) return 0;
    if (at.hash == hash) return at.idplus1;
  }
  return 0;
}

// The name of `id` is `name`. Names up to 16 bytes, most of them, are
// compared as two words that may overlap, without a call.
bool interner::holds(std::uint32_t id, std::string_view name) const {
  const std::size_t n = name.size();
  const char* a;
  if (names_) {
    const std::string_view held = (*names_)[id];
    if (held.size() != n) return false;
    a = held.data();
  } else {
    const std::uint64_t from = where(id);
    if (where(id + 1) - from != n) return false;
    a = store_.get() + from;
  }
  const char* b = name.data();
  if (n >= 8 && n <= 16) return load64(a) == load64(b) && load64(a + n - 8) == load64(b + n - 8);
  if (n >= 4 && n < 8) return load32(a) == load32(b) && load32(a + n - 4) == load32(b + n - 4);
  return std::memcmp(a, b, n) == 0;
}

std::uint32_t interner::id(std::string_view name, std::uint32_t hash) {
  for (std::size_t i = home(hash);; i = i + 1 == size_ ? 0 : i + 1) {
    slot& at = slots_[i];
    if (at.idplus1 == 0) {
      // Ids are 32 bits, and the last value stays free as a mark.
      if (count_ == std::numeric_limits<std::uint32_t>::max() - 1) throw std::bad_alloc();
      add(name);
      at = {hash, ++count_};
      if (std::size_t{count_} * 4 > size_ * 3) grow();
      return count_ - 1;
    }
    if (at.hash == hash && holds(at.idplus1 - 1, name)) return at.idplus1 - 1;
  }
}

std::uint32_t interner::find(std::string_view name, std::uint32_t hash) const {
  for (std::size_t i = home(hash);; i = i + 1 == size_ ? 0 : i + 1) {
    const slot& at = slots_[i];
    if (at.idplus1 == 0) return kNone;
    if (at.hash == hash && holds(at.idplus1 - 1, name)) return at.idplus1 - 1;
  }
}

// Appends the name of the next id to the store, or to the names kept
// outside.
void interner::add(std::string_view name) {
  if (names_) {
    names_->push_back(name);
    return;
  }
  if (name.size() > room_ - stored_) {
    room_ = std::max(2 * room_, stored_ + name.size());
    auto more = uninitialised<char>(room_);
    std::copy_n(store_.get(), stored_, more.get());
    store_ = std::move(more);
  }
  std::copy_n(name.data(), name.size(), store_.get() + stored_);
  stored_ += name.size();
  const std::uint64_t end = stored_;
  while ((end >> bits_) > wraps_.size()) wraps_.push_back(count_ + 1);
  low_.push_back(static_cast<std::uint32_t>(end & lowmask_));
}

void interner::allocate(std::size_t size) {
  slots_ = zeroedpages<slot>(size);
  size_ = size;
}

// Doubles the table. The hash kept in each place gives its new place, and
// as the places follow the order of the hashes, the old table is read and the
// new one written front to back; the old one's memory is handed back behind
// the reading, so that the two tables never hold memory at once.
void interner::grow() {
  pagesptr<slot> old = std::move(slots_);
  const std::size_t oldsize = size_;
  allocate(size_ * 2);
  constexpr std::size_t kPart = kLargePage / sizeof(slot);
  for (std::size_t from = 0; from < oldsize; from += kPart) {
    const std::size_t to = std::min(oldsize, from + kPart);
    for (std::size_t k = from; k < to; ++k) {
      if (old[k].idplus1 == 0) continue;
      std::size_t i = home(old[k].hash);
      while (slots_[i].idplus1 != 0) i = i + 1 == size_ ? 0 : i + 1;
      slots_[i] = old[k];
    }
    if (to - from == kPart) droppages(&old[from], kPart * sizeof(slot));
  }
}
