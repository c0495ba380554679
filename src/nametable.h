// The names of dense ids, a name of up to 15 bytes held in its own place.
#ifndef DEPKEEPER_NAMETABLE_H_
#define DEPKEEPER_NAMETABLE_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

// Each id has 16 bytes, as a view would: a name of at most 15 bytes is
// copied into them, with its length in the last byte; a longer one is a view
// of bytes kept elsewhere, which must outlive the table. Reading a short
// name by id then reads one place instead of a view and then its bytes: the
// names of a large input are read at random places.
class nametable {
 public:
  std::size_t size() const { return places_.size(); }
  bool empty() const { return places_.empty(); }
  void reserve(std::size_t n) { places_.reserve(n); }
  void clear() { places_.clear(); }

  // Whether `name` is held in the table itself.
  static bool holdsinline(std::string_view name) { return name.size() <= kInline; }

  // Gives the next id the name `name`.
  void push_back(std::string_view name) {
    place p{};
    if (holdsinline(name)) {
      std::memcpy(p.bytes, name.data(), name.size());
      p.bytes[kInline] = static_cast<char>(name.size());
    } else {
      const char* at = name.data();
      const std::uint64_t size = name.size();
      std::memcpy(p.bytes, &at, sizeof at);
      std::memcpy(p.bytes + 8, &size, 7);
      p.bytes[kInline] = kLong;
    }
    places_.push_back(p);
  }

  // The name of `id`, which must be below size(); a view into the table for
  // a short name, valid until the table changes.
  std::string_view operator[](std::uint32_t id) const {
    const place& p = places_[id];
    const auto n = static_cast<unsigned char>(p.bytes[kInline]);
    if (n <= kInline) return {p.bytes, n};
    const char* at = nullptr;
    std::uint64_t size = 0;
    std::memcpy(&at, p.bytes, sizeof at);
    std::memcpy(&size, p.bytes + 8, 7);
    return {at, static_cast<std::size_t>(size)};
  }

  // Where the name of `id` is held, to be asked for ahead of reading it.
  const void* placeof(std::uint32_t id) const { return &places_[id]; }

 private:
  static constexpr std::size_t kInline = 15;
  static constexpr char kLong = static_cast<char>(0xff);
  static_assert(sizeof(const char*) <= 8, "a view's pointer fits the first 8 bytes");
  struct place {
    char bytes[16];
  };
  std::vector<place> places_;
};

#endif  // DEPKEEPER_NAMETABLE_H_
