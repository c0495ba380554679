/*
 * put() copies texts that fit; the rest come to spill(), which flushes buffered bytes first so
 * order holds. A failed flush sticks in ok_, yet later blocks are still handed on.
 */
#include "reportsink.h"

#include <algorithm>

reportsink::reportsink(std::function<bool(std::string_view)> flush, std::size_t block)
    : flush_(std::move(flush)), buf_(block, '\0') {}

void reportsink::spill(std::string_view text) {
  if (text.size() >= buf_.size()) {
    // A text of a block or more is handed on as it is, without a copy.
    if (used_ > 0) ok_ = flush_(std::string_view(buf_).substr(0, used_)) && ok_;
    used_ = 0;
    ok_ = flush_(text) && ok_;
    return;
  }
  while (!text.empty()) {
    // put() can leave the buffer exactly full: room is then 0, nothing is copied, and the block is
    // flushed.
    std::size_t room = buf_.size() - used_;
    std::size_t take = std::min(room, text.size());
    std::memcpy(buf_.data() + used_, text.data(), take);
    used_ += take;
    text.remove_prefix(take);
    if (used_ == buf_.size()) {
      ok_ = flush_(buf_) && ok_;
      used_ = 0;
    }
  }
}

bool reportsink::finish() {
  if (used_ > 0) ok_ = flush_(std::string_view(buf_).substr(0, used_)) && ok_;
  used_ = 0;
  return ok_;
}
