// Text kept in blocks that keep their room when cleared.
#ifndef DEPKEEPER_BLOCKTEXT_H_
#define DEPKEEPER_BLOCKTEXT_H_

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "reportsink.h"

// A text that grows a block at a time, without moving what it holds, and
// that, cleared and made again, fills the memory it had: fresh memory costs
// far more than a copy on some systems, and a string that doubles takes
// fresh memory of about three times its size.
class blocktext {
 public:
  void clear() {
    for (std::string& b : blocks_) b.clear();
    filling_ = 0;
  }

  void append(std::string_view s) {
    while (!s.empty()) {
      if (filling_ == blocks_.size()) blocks_.emplace_back().reserve(kBlock);
      std::string& b = blocks_[filling_];
      const std::size_t take = std::min(kBlock - b.size(), s.size());
      b.append(s.data(), take);
      s.remove_prefix(take);
      if (b.size() == kBlock) ++filling_;
    }
  }

  // Puts the text into `out`, a block at a time.
  void putinto(reportsink& out) const {
    for (const std::string& b : blocks_)
      if (!b.empty()) out.put(b);
  }

  // A sink that appends to this text.
  reportsink sink() {
    return reportsink([this](std::string_view block) {
      append(block);
      return true;
    });
  }

  static constexpr std::size_t kBlock = std::size_t{1} << 16;

 private:
  std::vector<std::string> blocks_;
  std::size_t filling_ = 0;  // the block being filled; those before are full
};

#endif  // DEPKEEPER_BLOCKTEXT_H_
