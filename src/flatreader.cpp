#include "flatreader.h"

#include <algorithm>
#include <limits>
#include <new>
#include <span>
#include <vector>

#include "interner.h"
#include "lines.h"
#include "linescan.h"
#include "names.h"
#include "pages.h"

namespace {

using u32 = std::uint32_t;

// Cuts the input into lines and names. Names are gathered in batches and
// interned together; the sets are normalised once their ids are known.
class flatreader {
 public:
  flatreader(std::string_view bytes, flatinput& out, reportsink* echo, nametable* names,
             const idlebytes& idle)
      : out_(out),
        echo_(echo),
        idle_(idle),
        bytes_(bytes),
        names_(names ? interner(*names) : interner(bytes.size())) {
    // Room for names of three bytes and sets of eight with their separators,
    // so that typical inputs never move the arrays; others grow as usual.
    // Reserved address space costs memory only once written.
    reservewhole(out_.ids, bytes.size() / 4 + 16);
    reservewhole(out_.start, bytes.size() / 8 + 16);
    text_ = beforectrlz();
  }

  // Leaves out the names that no dependency names, when reading the
  // dependency names first costs little (see parsefordecision).
  void keeponlydependencynames() {
    if (fewdependencies(text_)) readdependencynames();
  }

  // Each line is scanned once for its line feed, its commas and its
  // separator.
  void read() {
    eachcutline(
        text_, [&](std::string_view rest) { return scannedline(rest, scan_); },
        [&](std::string_view line) {
          if (only_ && line.size() >= kLong) return longschema(line);
          addnames(line, line);
          ++out_.nschemas;
          closeset();
        },
        [&] { endblock(); },
        [&](std::string_view line) {
          deptext text = splitdependencyat(line, scan_.dash);
          addnames(text.left, line);
          closeset();
          addnames(text.right, line);
          closeset();
        });
    endblock();
    out_.nattrs = names_.count();
  }

 private:
  struct member {
    std::string_view name;
    u32 id;
  };

  static constexpr std::size_t kBatch = 64;
  // Names are interned once this many are pending: the interner's loads run
  // ahead of it over the whole batch.
  static constexpr std::size_t kResolve = 2048;
  // A set with more names than this is interned as it is read and sorted by
  // ids, so that its names are never all held as views. When only
  // dependency names are kept, a sub-schema line of this many bytes or more
  // is sorted by place instead (see longschema); a shorter one has fewer
  // names than this.
  static constexpr std::size_t kLong = 4096;
  // Bytes not needed for now are handed back in steps of this many.
  static constexpr std::size_t kIdleStep = std::size_t{1} << 20;
  // The dependency names are read first when their block is at most this
  // fraction of the sub-schema block: reading it twice then costs little.
  static constexpr std::size_t kFewDependencies = 8;

  // Looks at the lines for the two blocks' sizes, without reading names,
  // and notes where the dependency block starts. Inputs with no empty line
  // near their end, where a small dependency block would begin, are not
  // looked at further.
  bool fewdependencies(std::string_view text) {
    const std::size_t near = text.size() - text.size() / (kFewDependencies + 1);
    const bool found = emptylineafter(text, near);
    if (idle_ && near < text.size()) idle_(near, text.size());
    if (!found) return false;
    linereader lines(text);
    readstate state = readstate::lead;
    std::size_t schemabytes = 0, depbytes = 0, idled = 0;
    while (lines.more() && state != readstate::done) {
      std::string_view line = lines.next();
      state = afterline(state, line.empty());
      if (state == readstate::schemas) schemabytes += line.size() + 1;
      if (state == readstate::deps) {
        if (depbytes == 0) deps_ = text.substr(static_cast<std::size_t>(line.data() - text.data()));
        depbytes += line.size() + 1;
        if (depbytes > schemabytes / kFewDependencies) return false;
      }
      idled = idleupto(line, idled);
    }
    return true;
  }

  // An empty line ends at or after `from` in `text`, not counting the line
  // ends that close it.
  static bool emptylineafter(std::string_view text, std::size_t from) {
    std::size_t end = text.size();
    while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
    for (std::size_t j = from; (j = text.find('\n', j)) < end; ++j) {
      if (j == 0 || text[j - 1] == '\n') return true;
      if (text[j - 1] == '\r' && (j == 1 || text[j - 2] == '\n')) return true;
    }
    return false;
  }

  // Interns the names of the dependency block, from deps_, in batches.
  void readdependencynames() {
    linereader lines(deps_);
    std::vector<u32> ids(kResolve);
    auto idled = static_cast<std::size_t>(deps_.data() - bytes_.data());
    auto flush = [&] {
      names_.ids(pending_, ids.data());
      pending_.clear();
    };
    while (lines.more()) {
      std::string_view line = lines.next();
      if (line.empty()) break;
      deptext text = splitdependency(line);
      for (std::string_view side : {text.left, text.right})
        eachname(side, [&](std::string_view name) {
          pending_.push_back(name);
          if (pending_.size() == kResolve) flush();
        });
      idled = idleupto(line, idled);
    }
    flush();
    only_ = true;
  }

  // Tells, every step of bytes, that those up to the end of `line` are not
  // needed for now; `idled` is where the last step ended, as is the result.
  std::size_t idleupto(std::string_view line, std::size_t idled) {
    const auto upto = static_cast<std::size_t>(line.data() + line.size() - bytes_.data());
    if (!idle_ || upto - idled < kIdleStep) return idled;
    idle_(idled, upto);
    return upto;
  }

  // The names of `text`, which lies in `line`, the line scan_ holds.
  void addnames(std::string_view text, std::string_view line) {
    if (text.empty()) return;
    const auto from = static_cast<std::size_t>(text.data() - line.data());
    eachnamein(text, from, scan_, [&](std::string_view name) {
      pending_.push_back(name);
      if (++open_ >= kLong) spill();
    });
  }

  void endblock() {
    resolve();
    if (echo_) echo_->put(kLineEnd);
    inschemas_ = false;
  }

  // Kept in the reading loop, as it runs once a set.
  [[gnu::always_inline]] void closeset() {
    open_ = 0;
    if (longset_) {
      closelong();
      return;
    }
    // The set and id counts stay below 2^32, so that both fit the flatinput.
    if (base_ + pending_.size() >= kMaxIds || out_.start.size() >= kMaxIds) throw std::bad_alloc();
    out_.start.push_back(static_cast<u32>(base_ + pending_.size()));
    if (pending_.size() >= kResolve) resolve();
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
  // When only dependency names are kept, the sub-schemas' names are looked
  // up instead, and a sub-schema left without ids is dropped.
  void resolve() {
    if (only_ && inschemas_)
      resolveas<true>();
    else
      resolveas<false>();
  }

  template <bool lookup>
  void resolveas() {
    std::vector<u32>& ids = out_.ids;
    std::vector<u32>& start = out_.start;
    if (base_ + pending_.size() >= kMaxIds) throw std::bad_alloc();
    ids.resize(base_ + pending_.size());
    if constexpr (lookup)
      names_.lookup(pending_, ids.data() + base_);
    else
      names_.ids(pending_, ids.data() + base_);
    std::size_t write = base_, from = base_, kept = firstset_;
    for (std::size_t k = firstset_; k + 1 < start.size(); ++k) {
      std::size_t end = start[k + 1];
      const std::span<const member> set = normalised<lookup>(from, end);
      const std::size_t first = write;
      for (const member& m : set)
        if (!lookup || m.id != interner::kNone) ids[write++] = m.id;
      from = end;
      if (echo_) echoset(kept, set.size(), [&](std::size_t i) { return set[i].name; });
      if (lookup && write == first) {
        --out_.nschemas;
        continue;
      }
      start[++kept] = static_cast<u32>(write);
    }
    start.resize(kept + 1);
    if (write < from)
      std::copy(ids.begin() + static_cast<std::ptrdiff_t>(from), ids.end(),
                ids.begin() + static_cast<std::ptrdiff_t>(write));
    ids.resize(write + (ids.size() - from));
    if (!pending_.empty()) handback(pending_.back());
    pending_.clear();
    base_ = ids.size();
    firstset_ = start.size() - 1;
  }

  // The members of the pending set whose ids lie at [from, end), sorted by
  // name, without repeats. Sets of one or two names, most of them, are put
  // in order without a sort.
  template <bool lookup>
  std::span<const member> normalised(std::size_t from, std::size_t end) {
    const std::vector<u32>& ids = out_.ids;
    if (end - from <= 2) {
      for (std::size_t i = from; i < end; ++i) few_[i - from] = {pending_[i - base_], ids[i]};
      if (end - from < 2) return {few_, end - from};
      if (repeat<lookup>(few_[0], few_[1])) return {few_, 1};
      if (before(few_[1].name, few_[0].name)) std::swap(few_[0], few_[1]);
      return {few_, 2};
    }
    set_.clear();
    for (std::size_t i = from; i < end; ++i) set_.push_back({pending_[i - base_], ids[i]});
    std::sort(set_.begin(), set_.end(),
              [](const member& a, const member& b) { return before(a.name, b.name); });
    set_.erase(std::unique(set_.begin(), set_.end(), repeat<lookup>), set_.end());
    return set_;
  }

  // The same name twice: the same id, or, after a lookup, the same name where
  // a name has no id.
  template <bool lookup>
  static bool repeat(const member& a, const member& b) {
    return a.id == b.id && (!lookup || a.id != interner::kNone || a.name == b.name);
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

  // A sub-schema of kLong bytes or more when only dependency names are kept:
  // its names are sorted as their places in the line, which are all that is
  // held of them, and looked up once each.
  void longschema(std::string_view line) {
    resolve();
    if (line.size() <= std::numeric_limits<u32>::max())
      longschemaat<u32>(line);
    else
      longschemaat<std::size_t>(line);
    handback(line);
  }

  template <class Place>
  void longschemaat(std::string_view line) {
    const namesat names{line};
    std::vector<Place> at = names.places<Place>();
    names.sortunique(at);
    if (echo_) echoset(0, at.size(), [&](std::size_t i) { return names.at(at[i]); });
    std::vector<u32>& ids = out_.ids;
    const std::size_t first = ids.size();
    for (std::size_t i = 0; i < at.size(); i += kBatch) {
      const std::size_t n = std::min(kBatch, at.size() - i);
      for (std::size_t j = 0; j < n; ++j) pending_.push_back(names.at(at[i + j]));
      ids.resize(ids.size() + n);
      names_.lookup(pending_, ids.data() + ids.size() - n);
      pending_.clear();
      ids.erase(std::remove(ids.end() - static_cast<std::ptrdiff_t>(n), ids.end(), interner::kNone),
                ids.end());
    }
    if (ids.size() >= kMaxIds || out_.start.size() >= kMaxIds) throw std::bad_alloc();
    if (ids.size() > first) {
      ++out_.nschemas;
      out_.closeset();
    }
    base_ = ids.size();
    firstset_ = out_.start.size() - 1;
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
    bool left = !inschemas_ && (k - out_.nschemas) % 2 == 0;
    echo_->put(left ? std::string_view("->") : kLineEnd);
  }

  static constexpr std::size_t kMaxIds = std::size_t{0xffffffff};

  flatinput& out_;
  reportsink* echo_;
  const idlebytes& idle_;
  std::vector<member> set_;
  member few_[2];  // a set of at most two names, in order
  linescan scan_;  // the line being read
  std::string_view bytes_;
  interner names_;
  std::vector<std::string_view> pending_;  // names read but not yet interned
  std::size_t base_ = 0;                   // where the first pending name's id goes
  std::size_t firstset_ = 0;               // the first set not yet normalised
  std::size_t open_ = 0;                   // names of the open set not yet interned
  bool longset_ = false;                   // the open set's ids so far follow the sets
  bool inschemas_ = true;                  // the sub-schema block is being read
  bool only_ = false;                      // sub-schemas keep only dependency names
  std::string_view text_;                  // the bytes before the first Ctrl-Z
  std::string_view deps_;                  // from the dependency block's first line on
  std::size_t handed_ = 0;                 // the bytes told to be read
};

}  // namespace

flatinput parseflat(std::string_view bytes, reportsink* echo, nametable* names,
                    const idlebytes& idle) {
  flatinput result;
  flatreader(bytes, result, echo, names, idle).read();
  return result;
}

flatinput parsefordecision(std::string_view bytes, reportsink* echo, const idlebytes& idle) {
  flatinput result;
  flatreader reader(bytes, result, echo, nullptr, idle);
  reader.keeponlydependencynames();
  reader.read();
  return result;
}
