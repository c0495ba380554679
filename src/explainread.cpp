#include "explainread.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>

#include "interner.h"
#include "lines.h"
#include "names.h"

namespace {

using u32 = std::uint32_t;

// A place of a set whose id is not known yet, or is waiting for the table.
constexpr u32 kUnknown = std::numeric_limits<u32>::max();
constexpr u32 kQueued = kUnknown - 1;
constexpr std::size_t kMaxIds = kQueued;

class explainreader {
 public:
  explainreader(std::string_view bytes, flatinput& out, std::vector<std::string_view>& names)
      : out_(out), names_(names), bytes_(bytes) {
    // As the flat reader: room for typical inputs, so the arrays rarely move.
    out_.ids.reserve(bytes.size() / 4 + 16);
    out_.start.reserve(bytes.size() / 8 + 16);
    // A view per 8 bytes where memory is only given as it is touched: grown
    // instead, the views would move to fresh pages at every doubling.
    if constexpr (sizeof(std::size_t) >= 8) names_.reserve(bytes.size() / 8 + 16);
  }

  void read() {
    eachline(
        bytes_,
        [&](std::string_view line) {
          addset(line);
          ++out_.nschemas;
        },
        [&] {
          // The sub-schemas' names must be known before dependencies look in them.
          resolve();
          indeps_ = true;
        },
        [&](std::string_view line) {
          deptext text = splitdependency(line);
          addset(text.left);
          addset(text.right);
        });
    resolve();
    out_.nattrs = table_.count();
  }

 private:
  static constexpr std::size_t kBatch = 64;

  struct member {
    std::string_view name;
    u32 at;  // its position in the line
  };

  // Appends the set of a name list: its distinct names in name order, each id
  // found by text or queued for the table in the order the names came.
  void addset(std::string_view text) {
    line_.clear();
    eachname(text, [&](std::string_view name) {
      line_.push_back({name, static_cast<u32>(line_.size())});
    });
    slotof_.resize(line_.size());
    if (line_.size() > 1)
      std::sort(line_.begin(), line_.end(),
                [](const member& a, const member& b) { return before(a.name, b.name); });
    const std::size_t base = out_.ids.size();
    std::size_t n = 0;
    for (std::size_t i = 0; i < line_.size(); ++i) {
      if (i > 0 && same(line_[i].name, line_[n - 1].name)) {
        slotof_[line_[i].at] = static_cast<u32>(n - 1);
        continue;
      }
      slotof_[line_[i].at] = static_cast<u32>(n);
      line_[n++] = line_[i];
    }
    // Set starts and ids are 32-bit: past that the input cannot be held.
    if (base + n >= kMaxIds || out_.start.size() >= kMaxIds) throw std::bad_alloc();
    out_.ids.resize(base + n, kUnknown);
    if (indeps_ && out_.nschemas > 0 && looknearby()) matchnearby(base, n);
    for (std::size_t i = 0; i < slotof_.size(); ++i) {
      const std::size_t slot = base + slotof_[i];
      if (out_.ids[slot] != kUnknown) continue;
      out_.ids[slot] = kQueued;
      pending_.push_back(line_[slotof_[i]].name);
      pendingslot_.push_back(slot);
    }
    out_.closeset();
    if (pending_.size() >= kBatch) resolve();
  }

  // Looking in the sub-schemas at the cursor pays while most names are
  // found there, as where the dependencies follow their sub-schemas. Once a
  // quarter or less are, as where the lines are shuffled, only one set in 64
  // still looks, so that such an order is still noticed where it starts.
  bool looknearby() {
    ++sets_;
    return looked_ < kTrial || found_ * 4 > looked_ || sets_ % 64 == 0;
  }
  static constexpr std::size_t kTrial = 4096;

  // Looks for the n names of the set at `base` in the sub-schema at the
  // cursor, then in the next one, which becomes the cursor when it has some.
  void matchnearby(std::size_t base, std::size_t n) {
    std::size_t found = 0;
    for (std::size_t k = 0; k < n; ++k) found += lookup(base + k, line_[k].name, cursor_);
    looked_ += n;
    found_ += found;
    if (found == n || cursor_ + 1 >= out_.nschemas) return;
    std::size_t next = 0;
    for (std::size_t k = 0; k < n; ++k)
      if (out_.ids[base + k] == kUnknown) next += lookup(base + k, line_[k].name, cursor_ + 1);
    found_ += next;
    if (next > 0) ++cursor_;
  }

  // Sets the id of `slot` when sub-schema r holds `name`; its ids are in name order.
  bool lookup(std::size_t slot, std::string_view name, u32 r) {
    auto ids = out_.schema(r);
    auto it = std::lower_bound(ids.begin(), ids.end(), name,
                               [&](u32 id, std::string_view n) { return before(names_[id], n); });
    if (it == ids.end() || !same(names_[*it], name)) return false;
    out_.ids[slot] = *it;
    return true;
  }

  // Takes the queued names to the table; a name it has not seen gets the next id.
  void resolve() {
    got_.resize(pending_.size());
    table_.ids(pending_, got_.data());
    for (std::size_t i = 0; i < pending_.size(); ++i) {
      if (got_[i] == names_.size()) names_.push_back(pending_[i]);
      out_.ids[pendingslot_[i]] = got_[i];
    }
    pending_.clear();
    pendingslot_.clear();
  }

  flatinput& out_;
  std::vector<std::string_view>& names_;
  std::string_view bytes_;
  interner table_{bytes_.size()};
  std::vector<member> line_;
  std::vector<u32> slotof_;  // for each name of the line, its place in the set
  std::vector<std::string_view> pending_;
  std::vector<std::size_t> pendingslot_;
  std::vector<u32> got_;
  bool indeps_ = false;
  u32 cursor_ = 0;
  std::size_t sets_ = 0, looked_ = 0, found_ = 0;  // see looknearby
};

}  // namespace

flatinput readexplained(std::string_view bytes, std::vector<std::string_view>& names) {
  flatinput result;
  explainreader(bytes, result, names).read();
  return result;
}
