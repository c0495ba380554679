#include "matchpath.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "lines.h"
#include "matcher.h"
#include "matchpart.h"
#include "parallel.h"

namespace {

// One stretch of the input, cut at a line start, with the state its reading
// started from.
struct stretch {
  const char* begin;
  const char* end;
  readstate from;
  std::unique_ptr<matchpart> part;
  std::atomic<bool> read{false};
};

// The state a stretch that starts with `head` (its first line) most likely
// starts in. A wrong guess only costs reading the stretch again.
readstate guessstate(std::string_view head) {
  std::string_view line = lineat(head, 0, head.find('\n')).text;
  if (line.empty()) return readstate::between;
  return line.find_first_of("->") != std::string_view::npos ? readstate::deps : readstate::schemas;
}

// Where the stretches start: at the first line start at least `step` bytes
// after the last; the whole input is one stretch without threads.
std::vector<const char*> stretchstarts(std::string_view data, bool threads, std::size_t step) {
  const char* begin = data.data();
  const char* end = begin + data.size();
  std::vector<const char*> starts = {begin};
  if (!threads) return starts;
  step = std::max<std::size_t>(1, step);
  for (const char* at = begin; static_cast<std::size_t>(end - at) > step;) {
    const void* lf =
        std::memchr(at + step - 1, '\n', static_cast<std::size_t>(end - at) - step + 1);
    if (lf == nullptr || static_cast<const char*>(lf) + 1 == end) break;
    at = static_cast<const char*>(lf) + 1;
    starts.push_back(at);
  }
  return starts;
}

// The reading, echo and matching of the stretches of one input. Each thread
// takes the next stretch to read; whichever finds the lock free writes the
// stretches read so far in input order, and likewise matches them.
class stretchrun {
 public:
  stretchrun(std::string_view data, reportsink& out, const reporttuning& tuning,
             const std::function<bool()>& changed)
      : out_(out),
        changed_(changed),
        threads_(data.size() >= tuning.splitfrom),
        match_(tuning.namehash) {
    std::vector<const char*> starts = stretchstarts(data, threads_, tuning.stretch);
    const char* end = data.data() + data.size();
    stretches_ = std::vector<stretch>(starts.size());
    for (std::size_t k = 0; k < starts.size(); ++k) {
      stretch& s = stretches_[k];
      s.begin = starts[k];
      s.end = k + 1 < starts.size() ? starts[k + 1] : end;
      s.from = k == 0 ? readstate::lead
                      : guessstate({starts[k], static_cast<std::size_t>(end - starts[k])});
    }
  }

  bool run() {
    auto work = [this] { take(); };
    if (threads_) {
      together(work, work);
    } else {
      work();
    }
    if (gone()) return false;
    writeready();
    towrite_.store(written_);
    if (!between_) out_.put(kLineEnd);
    out_.put(kLineEnd);
    matchready();
    return match_.resolve(changed_);
  }

 private:
  static void read(stretch& s, readstate from) {
    s.part = std::make_unique<matchpart>();
    s.part->state = from;
    s.from = from;
    s.part->read(s.begin, s.end);
    if (s.part->stopped) s.part->state = readstate::done;
  }

  bool gone() const { return changed_ && changed_(); }

  // Reads stretches until none is left, writing and matching on the way;
  // stops when the input changed.
  void take() {
    for (std::size_t k; !gone() && (k = next_.fetch_add(1)) < stretches_.size();) {
      read(stretches_[k], stretches_[k].from);
      stretches_[k].read.store(true, std::memory_order_release);
      if (tryhold<trylock> hold(writing_); hold) {
        writeready();
        towrite_.store(written_, std::memory_order_release);
      }
      if (tryhold<trylock> hold(matching_); hold) matchready();
    }
  }

  // Writes the echo of the stretches read so far, in input order. A stretch
  // whose reading started from another state than the one its predecessor
  // ended in is read again first; nothing after the end of the input is
  // written.
  void writeready() {
    for (;
         written_ < stretches_.size() && stretches_[written_].read.load(std::memory_order_acquire);
         ++written_) {
      stretch& s = stretches_[written_];
      if (state_ == readstate::done) {
        s.part.reset();
        continue;
      }
      if (s.from != state_) read(s, state_);
      for (std::string_view piece : s.part->schemas.list()) out_.put(piece);
      state_ = s.part->state;
      if (!between_ && state_ != readstate::lead && state_ != readstate::schemas) {
        out_.put(kLineEnd);
        between_ = true;
      }
      for (std::string_view piece : s.part->deps.list()) out_.put(piece);
    }
  }

  // Matches the stretches written so far, in order.
  void matchready() {
    for (std::size_t upto = towrite_.load(std::memory_order_acquire); matched_ < upto; ++matched_) {
      if (stretches_[matched_].part) match_.add(*stretches_[matched_].part);
    }
  }

  reportsink& out_;
  const std::function<bool()>& changed_;
  const bool threads_;
  std::vector<stretch> stretches_;
  std::atomic<std::size_t> next_{0};  // the next stretch to read

  trylock writing_;
  std::size_t written_ = 0;              // the stretches written so far
  bool between_ = false;                 // the empty line between the sections is written
  readstate state_ = readstate::lead;    // where the written echo ends
  std::atomic<std::size_t> towrite_{0};  // written_, for the matching

  trylock matching_;
  matcher match_;
  std::size_t matched_ = 0;
};

}  // namespace

bool matchecho(std::string_view bytes, reportsink& out, const reporttuning& tuning,
               const std::function<bool()>& changed) {
  return stretchrun(bytes, out, tuning, changed).run();
}
