#include "flatreader.h"

#include <algorithm>
#include <vector>

#include "interner.h"
#include "lines.h"

namespace {

using u32 = std::uint32_t;

// Cuts the input into lines and names. Names are gathered in batches and
// interned together; the sets are normalised once their ids are known.
class flatreader {
 public:
  flatreader(std::string_view bytes, flatinput& out, reportsink* echo,
             std::vector<std::string_view>* names)
      : out_(out), echo_(echo), namesout_(names), rest_(bytes) {
    // Room for names of three bytes and sets of eight with their separators,
    // so that typical inputs never move the arrays; others grow as usual.
    out_.ids.reserve(bytes.size() / 4 + 16);
    out_.start.reserve(bytes.size() / 8 + 16);
  }

  void read() {
    eachline(
        rest_,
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

  void addnames(std::string_view text) {
    eachname(text, [&](std::string_view name) { pending_.push_back(name); });
  }

  void endblock() {
    resolve();
    if (echo_) echo_->put(kLineEnd);
  }

  void closeset() {
    out_.start.push_back(static_cast<u32>(base_ + pending_.size()));
    if (pending_.size() >= kBatch) resolve();
  }

  // Interns the pending names, then sorts each pending set by name, drops
  // repeats and moves the sets down over the gaps. The names are sorted as
  // the views in hand, which are still in the cache, and echoed from them.
  void resolve() {
    std::vector<u32>& ids = out_.ids;
    std::vector<u32>& start = out_.start;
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
      if (echo_) echoset(k);
    }
    pending_.clear();
    ids.resize(write);
    base_ = write;
    firstset_ = start.size() - 1;
  }

  // Writes the set just normalised with what follows it in the report.
  void echoset(std::size_t k) {
    for (std::size_t i = 0; i < set_.size(); ++i) {
      if (i > 0) echo_->put(",");
      echo_->put(set_[i].name);
    }
    bool left = k >= out_.nschemas && (k - out_.nschemas) % 2 == 0;
    echo_->put(left ? std::string_view("->") : kLineEnd);
  }

  struct member {
    std::string_view name;
    u32 id;
  };

  flatinput& out_;
  reportsink* echo_;
  std::vector<std::string_view>* namesout_;
  std::vector<member> set_;
  std::string_view rest_;
  interner names_{rest_};
  std::vector<std::string_view> pending_;  // names read but not yet interned
  std::size_t base_ = 0;                   // ids before this are final
  std::size_t firstset_ = 0;               // the first set not yet normalised
};

}  // namespace

flatinput parseflat(std::string_view bytes, reportsink* echo,
                    std::vector<std::string_view>* names) {
  flatinput result;
  flatreader(bytes, result, echo, names).read();
  return result;
}
