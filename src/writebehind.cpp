/*
 * Passes bytes from a producer to a writer thread through a mutex-guarded queue, and recycles the
 * written buffers so their memory is reused. put() fills one buffer without the lock and handon()
 * queues it; serve() writes it unlocked and returns it to the spares. One condition variable
 * carries news both ways: a buffer queued, a buffer done, or stop.
 */
#include "writebehind.h"

#include <algorithm>
#include <utility>

#ifndef DEPKEEPER_ONE_THREAD
#include <system_error>
#endif

writebehind::writebehind(std::FILE* out) : out_(out) {
#ifndef DEPKEEPER_ONE_THREAD
  try {
    thread_ = std::jthread([this] { serve(); });
  } catch (const std::system_error&) {
    // Then each buffer is written by the caller.
  }
#endif
}

writebehind::~writebehind() {
#ifndef DEPKEEPER_ONE_THREAD
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    full_.clear();
  }
  // The jthread member joins after this body, before the mutex and queue it uses are destroyed.
  changed_.notify_all();
#endif
}

bool writebehind::put(std::string_view bytes) {
  while (!bytes.empty()) {
    if (filling_.capacity() < kBuffer) filling_.reserve(kBuffer);
    // With kBuffer - 1 bytes held, 3 new ones split: 1 completes this buffer, 2 start the next.
    const std::size_t take = std::min(kBuffer - filling_.size(), bytes.size());
    filling_.append(bytes.data(), take);
    bytes.remove_prefix(take);
    if (filling_.size() == kBuffer) handon();
  }
  return !seen_;
}

bool writebehind::finish() {
  if (!filling_.empty()) handon();
#ifndef DEPKEEPER_ONE_THREAD
  if (thread_.joinable()) {
    std::unique_lock<std::mutex> lock(mutex_);
    // An empty queue is not enough: the last buffer may have left it and still be being written.
    changed_.wait(lock, [&] { return full_.empty() && !writing_; });
    seen_ = failed_;
  }
#endif
  return !seen_;
}

// Hands the full buffer on, or writes it here without a second thread, and
// starts the next.
void writebehind::handon() {
#ifndef DEPKEEPER_ONE_THREAD
  if (thread_.joinable()) {
    std::string next;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Ends even after a failure, since serve() keeps emptying the queue.
      changed_.wait(lock, [&] { return full_.size() < kAhead; });
      seen_ = failed_;
      if (!failed_) full_.push_back(std::move(filling_));
      if (!spare_.empty()) {
        next = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    changed_.notify_all();
    filling_ = std::move(next);
    filling_.clear();
    return;
  }
#endif
  if (!failed_) failed_ = !write(filling_);
  seen_ = failed_;
  filling_.clear();
}

bool writebehind::write(const std::string& buffer) {
  return std::fwrite(buffer.data(), 1, buffer.size(), out_) == buffer.size();
}

#ifndef DEPKEEPER_ONE_THREAD
// Writes the waiting buffers in order; once a write failed, the rest are
// dropped unwritten.
void writebehind::serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return !full_.empty() || stop_; });
    if (stop_) return;
    std::string buffer = std::move(full_.front());
    full_.pop_front();
    // Set under the same lock as the pop, so finish() cannot miss this buffer.
    writing_ = true;
    const bool skip = failed_;
    lock.unlock();
    const bool ok = skip || write(buffer);
    buffer.clear();
    lock.lock();
    writing_ = false;
    failed_ = failed_ || !ok;
    spare_.push_back(std::move(buffer));
    changed_.notify_all();
  }
}
#endif
