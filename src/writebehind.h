// Bytes written to a file on a thread of their own, behind the one that makes
// them.
#ifndef DEPKEEPER_WRITEBEHIND_H_
#define DEPKEEPER_WRITEBEHIND_H_

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "parallel.h"

#ifndef DEPKEEPER_ONE_THREAD
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#endif

// Collects the bytes put into buffers of kBuffer bytes and writes each full
// one to `out` on a second thread, so that the caller goes on making the next
// while the system copies the last; at most kAhead buffers wait. Where the
// platform has no threads, or the system will not start one, each full buffer
// is written in the caller's thread. Bytes reach `out` in the order put;
// after a failed write nothing more is written. For one calling thread at a
// time.
class writebehind {
 public:
  explicit writebehind(std::FILE* out);
  // Waits for the buffer being written, and drops those still waiting: after
  // a failure elsewhere their bytes are not needed.
  ~writebehind();
  writebehind(const writebehind&) = delete;
  writebehind& operator=(const writebehind&) = delete;

  // Takes a copy of `bytes`. False once a write has failed; what is put then
  // is dropped. Throws std::bad_alloc when no buffer can be had.
  bool put(std::string_view bytes);
  // Writes what is left and waits for every write: true when `out` took
  // every byte. Nothing may be put after it.
  bool finish();

  static constexpr std::size_t kBuffer = std::size_t{1} << 20;
  static constexpr std::size_t kAhead = 4;

 private:
  void handon();
  bool write(const std::string& buffer);

  std::FILE* out_;
  std::string filling_;
  bool failed_ = false;  // with a second thread, under mutex_
  bool seen_ = false;    // failed_ as the caller last saw it
#ifndef DEPKEEPER_ONE_THREAD
  void serve();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> full_;    // waiting, in order
  std::vector<std::string> spare_;  // written, to be filled again
  bool writing_ = false, stop_ = false;
  std::jthread thread_;  // last: it starts once all above is made
#endif
};

#endif  // DEPKEEPER_WRITEBEHIND_H_
