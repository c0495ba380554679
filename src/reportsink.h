// The report's bytes, collected in one buffer and handed on in large blocks.
#ifndef DEPKEEPER_REPORTSINK_H_
#define DEPKEEPER_REPORTSINK_H_

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

// Collects report bytes in one buffer and hands them on in blocks of `block`
// bytes; a text of a block or more is handed on as it is, without a copy.
class reportsink {
 public:
  // `flush` takes one block and returns false when it could not be written.
  explicit reportsink(std::function<bool(std::string_view)> flush, std::size_t block = 1 << 16);

  void put(std::string_view text) {
    if (text.size() > buf_.size() - used_) {
      spill(text);
      return;
    }
    std::memcpy(buf_.data() + used_, text.data(), text.size());
    used_ += text.size();
  }

  // Hands on what is left. False when any block could not be written.
  bool finish();

 private:
  void spill(std::string_view text);

  std::function<bool(std::string_view)> flush_;
  std::string buf_;
  std::size_t used_ = 0;
  bool ok_ = true;
};

#endif  // DEPKEEPER_REPORTSINK_H_
