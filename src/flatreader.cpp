#include "flatreader.h"

#include <algorithm>
#include <new>
#include <vector>

#include "interner.h"
#include "lines.h"
#include "names.h"

namespace {

using u32 = std::uint32_t;

// Cuts the input into lines and names. Names are gathered in batches and
// interned together; the sets are normalised once their ids are known.
class flatreader {
 public:
  flatreader(std::string_view bytes, flatinput& out, reportsink* echo,
             std::vector<std::string_view>* names, const idlebytes& idle)
      : out_(out), echo_(echo), namesout_(names), idle_(idle), bytes_(bytes), names_(bytes.size()) {
    // Room for names of three bytes and sets of eight with their separators,
    // so that typical inputs never move the arrays; others grow as usual.
    // Reserved address space costs memory only once written.
    out_.ids.reserve(bytes.size() / 4 + 16);
    out_.start.reserve(bytes.size() / 8 + 16);
  }

  void read() {
    eachlinebefore(
        beforectrlz(),
        [&](std::string_view line) {
          addnames(line);
          ++out_.nschemas;
          closeset();
        },
        [&] { endblock(); },
        [&](std::string_view line) {
          deptext text = splitdependency(line);
          addnames(text.left);
          closeset();
          addnames(text.right);
          closeset();
        });
    endblock();
    out_.nattrs = names_.count();
  }

 private:
  static constexpr std::size_t kBatch = 64;
  // A set with more names than this is interned as it is read and sorted by
  // ids, so that its names are never all held as views.
  static constexpr std::size_t kLong = 4096;
  // Bytes not needed for now are handed back in steps of this many.
  static constexpr std::size_t kIdleStep = std::size_t{1} << 20;

  void addnames(std::string_view text) {
    eachname(text, [&](std::string_view name) {
      pending_.push_back(name);
      if (++open_ >= kLong) spill();
    });
  }

  void endblock() {
    resolve();
    if (echo_) echo_->put(kLineEnd);
  }

  void closeset() {
    open_ = 0;
    if (longset_) {
      closelong();
      return;
    }
    // The set and id counts stay below 2^32, so that both fit the flatinput.
    if (base_ + pending_.size() >= kMaxIds || out_.start.size() >= kMaxIds) throw std::bad_alloc();
    out_.start.push_back(static_cast<u32>(base_ + pending_.size()));
    if (pending_.size() >= kBatch) resolve();
  }

  // Interns the names of the long set read so far, after the sets before it.
  void spill() {
    resolve();
    longset_ = true;
    open_ = 0;
  }

  // Interns the pending names, then sorts each pending set by name, drops
  // repeats and moves the sets down over the gaps. The names are sorted as
  // the views in hand, which are still in the cache, and echoed from them.
  // The ids of a long set still open stay behind the sets, as they came.
  void resolve() {
    std::vector<u32>& ids = out_.ids;
    std::vector<u32>& start = out_.start;
    if (base_ + pending_.size() >= kMaxIds) throw std::bad_alloc();
    ids.resize(base_ + pending_.size());
    names_.ids(pending_, ids.data() + base_);
    // Ids follow first appearance, so a new name gets the next one.
    if (namesout_)
      for (std::size_t i = 0; i < pending_.size(); ++i)
        if (ids[base_ + i] == namesout_->size()) namesout_->push_back(pending_[i]);
    std::size_t write = base_, from = base_;
    for (std::size_t k = firstset_; k + 1 < start.size(); ++k) {
      std::size_t end = start[k + 1];
      set_.clear();
      for (std::size_t i = from; i < end; ++i) set_.push_back({pending_[i - base_], ids[i]});
      if (set_.size() > 1) {
        std::sort(set_.begin(), set_.end(),
                  [](const member& a, const member& b) { return a.name < b.name; });
        set_.erase(std::unique(set_.begin(), set_.end(),
                               [](const member& a, const member& b) { return a.id == b.id; }),
                   set_.end());
      }
      for (const member& m : set_) ids[write++] = m.id;
      start[k + 1] = static_cast<u32>(write);
      from = end;
      if (echo_) echoset(k, set_.size(), [&](std::size_t i) { return set_[i].name; });
    }
    if (write < from)
      std::copy(ids.begin() + static_cast<std::ptrdiff_t>(from), ids.end(),
                ids.begin() + static_cast<std::ptrdiff_t>(write));
    ids.resize(write + (ids.size() - from));
    if (!pending_.empty()) handback(pending_.back());
    pending_.clear();
    base_ = ids.size();
    firstset_ = start.size() - 1;
  }

  // Ends the long set: its ids sorted by name, without repeats.
  void closelong() {
    resolve();
    std::vector<u32>& ids = out_.ids;
    const auto first = ids.begin() + out_.start.back();
    std::sort(first, ids.end(),
              [&](u32 a, u32 b) { return before(names_.name(a), names_.name(b)); });
    ids.erase(std::unique(first, ids.end()), ids.end());
    if (out_.start.size() >= kMaxIds) throw std::bad_alloc();
    const std::size_t k = out_.start.size() - 1;
    out_.closeset();
    if (echo_)
      echoset(k, ids.size() - *(out_.start.end() - 2),
              [&](std::size_t i) { return names_.name(ids[out_.start[k] + i]); });
    base_ = ids.size();
    firstset_ = out_.start.size() - 1;
    longset_ = false;
  }

  // The bytes before the first Ctrl-Z, looked for a step at a time; each
  // step is idle again once looked at, until the reading comes to it.
  std::string_view beforectrlz() {
    for (std::size_t from = 0; from < bytes_.size(); from += kIdleStep) {
      std::string_view step = bytes_.substr(from, kIdleStep);
      std::size_t at = step.find(kCtrlZ);
      if (at != std::string_view::npos) return bytes_.substr(0, from + at);
      if (idle_) idle_(from, from + step.size());
    }
    return bytes_;
  }

  // Tells, every step of bytes, that those before the end of `last` are read.
  void handback(std::string_view last) {
    if (!idle_) return;
    const auto upto = static_cast<std::size_t>(last.data() + last.size() - bytes_.data());
    if (upto - handed_ < kIdleStep) return;
    idle_(handed_, upto);
    handed_ = upto;
  }

  // Writes set k, of n names, with what follows it in the report.
  template <class Name>
  void echoset(std::size_t k, std::size_t n, Name name) {
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) echo_->put(",");
      echo_->put(name(i));
    }
    bool left = k >= out_.nschemas && (k - out_.nschemas) % 2 == 0;
    echo_->put(left ? std::string_view("->") : kLineEnd);
  }

  struct member {
    std::string_view name;
    u32 id;
  };

  static constexpr std::size_t kMaxIds = std::size_t{0xffffffff};

  flatinput& out_;
  reportsink* echo_;
  std::vector<std::string_view>* namesout_;
  const idlebytes& idle_;
  std::vector<member> set_;
  std::string_view bytes_;
  interner names_;
  std::vector<std::string_view> pending_;  // names read but not yet interned
  std::size_t base_ = 0;                   // where the first pending name's id goes
  std::size_t firstset_ = 0;               // the first set not yet normalised
  std::size_t open_ = 0;                   // names of the open set not yet interned
  bool longset_ = false;                   // the open set's ids so far follow the sets
  std::size_t handed_ = 0;                 // the bytes told to be read
};

}  // namespace

flatinput parseflat(std::string_view bytes, reportsink* echo, std::vector<std::string_view>* names,
                    const idlebytes& idle) {
  flatinput result;
  flatreader(bytes, result, echo, names, idle).read();
  return result;
}
