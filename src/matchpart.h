// The match path's reading of one stretch of the input: it cuts, normalises
// and echoes every set without giving names ids, and collects the sets that
// the matcher compares.
#ifndef DEPKEEPER_MATCHPART_H_
#define DEPKEEPER_MATCHPART_H_

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "lines.h"
#include "linescan.h"
#include "uninitialised.h"

// Echoed text that differs from the input's own bytes, kept in blocks that
// never move, so that views into it stay valid while more is added.
class textbuf {
 public:
  // Starts a piece of at most `most` bytes, which lies in one block.
  void start(std::size_t most) {
    if (room_ - used_ >= most) return;
    std::size_t size = std::max(kBlock, most);
    blocks_.push_back(uninitialised<char>(size));
    at_ = blocks_.back().get();
    used_ = 0;
    room_ = size;
  }
  void put(std::string_view text) {
    if (text.empty()) return;  // an empty view may have no data pointer
    assert(text.size() <= room_ - used_);
    std::memcpy(at_ + used_, text.data(), text.size());
    used_ += text.size();
  }
  void put(char c) {
    assert(used_ < room_);
    at_[used_++] = c;
  }
  // Where the next byte goes.
  const char* end() const { return at_ + used_; }

 private:
  static constexpr std::size_t kBlock = std::size_t{1} << 16;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* at_ = nullptr;
  std::size_t used_ = 0, room_ = 0;
};

// The echo of a block as pieces in order, each a view of the input or of a
// textbuf; a piece that continues the last one in memory joins it.
class pieces {
 public:
  void add(std::string_view piece) {
    if (joins(piece.data())) {
      list_.back() = {list_.back().data(), list_.back().size() + piece.size()};
    } else {
      list_.push_back(piece);
    }
  }
  // True when `piece` would join the last piece.
  bool joins(const char* piece) const {
    return !list_.empty() && list_.back().data() + list_.back().size() == piece;
  }
  const std::vector<std::string_view>& list() const { return list_; }

 private:
  std::vector<std::string_view> list_;
};

// A set to match: its echoed text; for a dependency, the whole echoed line
// and where its "->" stands.
struct setref {
  const char* text;
  std::uint32_t len, split;
  std::string_view view() const { return {text, len}; }
};

// The sets kept lately, found by a cheap hash of their echo: a set whose echo
// is that of one of them needs no record of its own, as it matches exactly
// when that one does. Inputs that repeat a few sets a million times, in any
// order, then keep a few records instead of a million.
class recentsets {
 public:
  // True when a set with the echo of `set` was kept lately; else remembers
  // `set`, whose text must stay where it is.
  bool repeats(const setref& set) {
    setref& slot = slots_[place(set.view())];
    if (slot.text && slot.len == set.len && slot.split == set.split &&
        std::memcmp(slot.text, set.text, set.len) == 0)
      return true;
    slot = set;
    return false;
  }

 private:
  static constexpr std::size_t kSlots = 64;
  static std::size_t place(std::string_view text) {
    std::uint64_t head = 0, tail = 0;
    std::size_t n = std::min<std::size_t>(text.size(), 8);
    std::memcpy(&head, text.data(), n);
    std::memcpy(&tail, text.data() + text.size() - n, n);
    std::uint64_t h = (head ^ (tail * 0x9e3779b97f4a7c15u) ^ text.size()) * 0xff51afd7ed558ccdu;
    return static_cast<std::size_t>(h >> 58) % kSlots;
  }
  std::array<setref, kSlots> slots_{};
};

// A list kept in blocks of 4096 entries that never move once filled, so
// that growing costs no copy and no memory beyond what is used.
template <class T>
class blocklist {
 public:
  void push_back(const T& value) {
    if (free_ == 0) {
      blocks_.push_back(uninitialised<T>(kPer));
      at_ = blocks_.back().get();
      free_ = kPer;
    }
    *at_++ = value;
    --free_;
    ++size_;
  }
  std::size_t size() const { return size_; }
  const T& operator[](std::size_t i) const { return blocks_[i / kPer][i % kPer]; }

 private:
  static constexpr std::size_t kPer = std::size_t{1} << 12;
  std::vector<std::unique_ptr<T[]>> blocks_;
  T* at_ = nullptr;
  std::size_t free_ = 0, size_ = 0;
};

// The reading of one stretch of lines, which starts at a line start. A
// dependency is settled here when its right side lies in its left side;
// the others, and the sub-schemas, are kept for the matcher. A set of the one
// empty name echoes as an empty text, the same as an empty set, so it is never
// matched through its echo: a dependency with such a side is unmatched.
class matchpart {
 public:
  pieces schemas, deps;         // the echo of each block
  blocklist<setref> schemaref;  // sub-schemas that can be matched
  blocklist<setref> depref;     // dependencies that need a match
  bool unmatched = false;       // a dependency that cannot be settled here
  readstate state = readstate::lead;
  bool stopped = false;  // a Ctrl-Z ended the input inside this part

  // Reads the lines of [p, end) by the block layout of lines.h, from
  // `state`; a Ctrl-Z ends the input and sets `stopped`.
  void read(const char* p, const char* end);

 private:
  // Adds the echo of `line` and a line end to `to`: from the input when
  // frominput allows it, else copied or, for a line that is not its own echo,
  // written by write(from) into the buffer, in at most `most` bytes. Returns
  // the echo without its line end.
  template <class Write>
  std::string_view emit(std::string_view line, bool verbatim, bool ownend, pieces& to,
                        std::size_t most, Write write) {
    if (frominput(line, verbatim, ownend, to)) {
      to.add({line.data(), line.size() + kLineEnd.size()});
      return line;
    }
    echoes_.start(most + kLineEnd.size());
    const char* from = echoes_.end();
    if (verbatim) {
      echoes_.put(line);
    } else {
      write(from);
    }
    std::string_view text(from, static_cast<std::size_t>(echoes_.end() - from));
    echoes_.put(kLineEnd);
    to.add({from, static_cast<std::size_t>(echoes_.end() - from)});
    return text;
  }

  bool frominput(std::string_view line, bool verbatim, bool ownend, const pieces& to) const;
  // Lines of at least this many bytes are sorted by the places of their
  // names (see longschema); shorter ones have fewer names than that.
  static constexpr std::size_t kLongLine = 4096;
  void schema(std::string_view line, bool ownend);
  void longschema(std::string_view line, bool ownend);
  template <class Place>
  void longschemaat(std::string_view line, bool ownend);
  void dependency(std::string_view line, bool ownend);

  textbuf echoes_;
  recentsets recentschemas_, recentdeps_;
  linescan scan_;  // the line being read
  std::vector<std::string_view> left_, right_;
  std::size_t seen_ = 0;  // the bytes of the lines read
};

#endif  // DEPKEEPER_MATCHPART_H_
