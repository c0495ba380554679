// Dense ids for the names of an input, in order of first appearance.
#ifndef DEPKEEPER_INTERNER_H_
#define DEPKEEPER_INTERNER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

// An open addressing table that keeps where each name lies in the input bytes,
// so a look-up reads the table and, when the hash bits agree, the name itself.
// Every name looked up must lie in the bytes given to the constructor, which
// must be shorter than 2^32 bytes and outlive the interner.
class interner {
 public:
  // Sized for about one distinct name in every 11 bytes of input at three
  // quarters full, so that a typical input never has to grow the table.
  // Throws std::bad_alloc when the table cannot be had.
  explicit interner(std::string_view bytes);

  // The number of distinct names seen.
  std::uint32_t count() const { return count_; }

  // Writes the id of each name of `batch` to `result`. The loads of the table
  // and of the names are issued for the whole batch before any is needed, so
  // that their latencies overlap.
  void ids(std::span<const std::string_view> batch, std::uint32_t* result);

 private:
  // One place of the table: 32 bits of the name's hash, its id + 1 (0 for a
  // free place) and where the name lies in the input bytes.
  struct slot {
    std::uint32_t tag, idplus1, off, len;
  };
  struct tablefree {
    std::size_t bytes;
    void operator()(slot* p) const;
  };
  using tableptr = std::unique_ptr<slot[], tablefree>;

  static tableptr zeroedtable(std::size_t count);
  std::uint32_t id(std::string_view name, std::uint64_t hash);
  // The first place to try: the low hash bits scaled to the table size.
  std::size_t home(std::uint64_t hash) const {
    return static_cast<std::size_t>((hash & 0xffffffffULL) * size_ >> 32);
  }
  void allocate(std::size_t size);
  void grow();

  std::string_view bytes_;
  tableptr slots_;
  std::size_t size_ = 0;
  std::uint32_t count_ = 0;
  std::vector<std::uint64_t> hashes_;
};

#endif  // DEPKEEPER_INTERNER_H_
