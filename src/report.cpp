#include "report.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

#include "deps.h"
#include "files.h"

namespace {

using u32 = std::uint32_t;

std::uint64_t load64(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

std::uint64_t load32(const char* p) {
  std::uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

// Reads the name in whole words only, the last one or two of them
// overlapping the bytes before, so that no load has a length known only at
// run time; every load stays inside the name.
std::uint64_t hashname(std::string_view s) {
  const char* p = s.data();
  const std::size_t n = s.size();
  std::uint64_t h = 0x9e3779b97f4a7c15ULL ^ n;
  if (n >= 8) {
    const char* last = p + n - 8;
    for (; p < last; p += 8) {
      h = (h ^ load64(p)) * 0xff51afd7ed558ccdULL;
      h ^= h >> 32;
    }
    h = (h ^ load64(last)) * 0xc4ceb9fe1a85ec53ULL;
  } else if (n >= 4) {
    h = (h ^ (load32(p) | load32(p + n - 4) << 32)) * 0xc4ceb9fe1a85ec53ULL;
  } else if (n > 0) {
    std::uint64_t w = static_cast<unsigned char>(p[0]) |
                      std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8 |
                      std::uint64_t{static_cast<unsigned char>(p[n - 1])} << 16;
    h = (h ^ w) * 0xc4ceb9fe1a85ec53ULL;
  }
  h ^= h >> 29;
  h *= 0x9e3779b97f4a7c15ULL;
  return h ^ (h >> 32);
}

// One place of the interning table: 32 bits of the name's hash, its id + 1
// (0 for a free place) and where the name lies in the input bytes.
struct slot {
  u32 tag, idplus1, off, len;
};

struct tablefree {
  std::size_t bytes;
  void operator()(slot* p) const {
#ifdef __linux__
    munmap(p, bytes);
#else
    std::free(p);
#endif
  }
};
using tableptr = std::unique_ptr<slot[], tablefree>;

// A zeroed array whose pages cost memory only once written. On Linux it asks
// for large pages: the table is read at random places, and with small pages
// nearly every look-up would also miss the address translation cache.
tableptr zeroedtable(std::size_t count) {
  std::size_t bytes = count * sizeof(slot);
#ifdef __linux__
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  madvise(p, bytes, MADV_HUGEPAGE);
#else
  void* p = std::calloc(count, sizeof(slot));
  if (p == nullptr) throw std::bad_alloc();
#endif
  return tableptr(static_cast<slot*>(p), tablefree{bytes});
}

// Gives each distinct name a dense id, in order of first appearance: an open
// addressing table that keeps where each name lies in the input bytes, so a
// look-up reads the table and, when the hash bits agree, the name itself.
class interner {
 public:
  // Sized for about one distinct name in every 11 bytes of input at three
  // quarters full, so that a typical input never has to grow the table.
  explicit interner(std::string_view bytes) : bytes_(bytes) {
    allocate(std::max<std::size_t>(1 << 10, bytes.size() / 15));
  }

  u32 count() const { return count_; }

  // Looks up a batch of names at once: the loads of the table and of the
  // names are issued for the whole batch before any is needed, so that their
  // latencies overlap.
  void ids(std::span<const std::string_view> batch, u32* result) {
    hashes_.resize(batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i) {
      hashes_[i] = hashname(batch[i]);
      __builtin_prefetch(&slots_[home(hashes_[i])]);
    }
    for (std::size_t i = 0; i < batch.size(); ++i) {
      const slot& at = slots_[home(hashes_[i])];
      if (at.idplus1 != 0 && at.tag == static_cast<u32>(hashes_[i] >> 32))
        __builtin_prefetch(bytes_.data() + at.off);
    }
    for (std::size_t i = 0; i < batch.size(); ++i) result[i] = id(batch[i], hashes_[i]);
  }

 private:
  u32 id(std::string_view name, std::uint64_t hash) {
    const u32 tag = static_cast<u32>(hash >> 32);
    for (std::size_t i = home(hash);; i = i + 1 == size_ ? 0 : i + 1) {
      slot& at = slots_[i];
      if (at.idplus1 == 0) {
        at = {tag, ++count_, static_cast<u32>(name.data() - bytes_.data()),
              static_cast<u32>(name.size())};
        if (std::size_t{count_} * 4 > size_ * 3) grow();
        return count_ - 1;
      }
      if (at.tag == tag && bytes_.substr(at.off, at.len) == name) return at.idplus1 - 1;
    }
  }

  // The first place to try: the low hash bits scaled to the table size.
  std::size_t home(std::uint64_t hash) const {
    return static_cast<std::size_t>((hash & 0xffffffffULL) * size_ >> 32);
  }

  void allocate(std::size_t size) {
    slots_ = zeroedtable(size);
    size_ = size;
  }

  // Doubles the table; the hash bits kept give each name its new place.
  void grow() {
    tableptr old = std::move(slots_);
    std::size_t oldsize = size_;
    allocate(size_ * 2);
    for (std::size_t k = 0; k < oldsize; ++k) {
      if (old[k].idplus1 == 0) continue;
      std::uint64_t hash = hashname(bytes_.substr(old[k].off, old[k].len));
      std::size_t i = home(hash);
      while (slots_[i].idplus1 != 0) i = i + 1 == size_ ? 0 : i + 1;
      slots_[i] = old[k];
    }
  }

  std::string_view bytes_;
  tableptr slots_;
  std::size_t size_ = 0;
  u32 count_ = 0;
  std::vector<std::uint64_t> hashes_;
};

// Cuts the input into lines and names. Names are gathered in batches and
// interned together; the sets are normalised once their ids are known.
class flatreader {
 public:
  flatreader(std::string_view bytes, flatinput& out, reportsink* echo)
      : out_(out), echo_(echo), rest_(bytes) {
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
  std::vector<member> set_;
  std::string_view rest_;
  interner names_{rest_};
  std::vector<std::string_view> pending_;  // names read but not yet interned
  std::size_t base_ = 0;                   // ids before this are final
  std::size_t firstset_ = 0;               // the first set not yet normalised
};

}  // namespace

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

flatinput parseflat(std::string_view bytes, reportsink* echo) {
  flatinput result;
  flatreader(bytes, result, echo).read();
  return result;
}

namespace {

// The exact-match reader. It cuts, normalises and echoes every set without
// giving names ids, and checks the one condition that settles the verdict on
// its own for a large class of inputs: every dependency either has its right
// side inside its left side or has its two sides together equal to one whole
// sub-schema. Both kinds are preserved. The sets are matched through an
// order-free hash of their names and every hit is confirmed name by name on the
// echoed text, so the verdict never rests on a hash alone. When one dependency
// is not settled this way, the full engine decides.

// Byte order and equality of names, as loops: names are short, and a library
// call per comparison costs more than the comparison.
bool before(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
  }
  return a.size() < b.size();
}

bool same(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// The sorted, distinct names of a name list.
std::vector<std::string_view> sortednames(std::string_view text) {
  std::vector<std::string_view> names;
  eachname(text, [&](std::string_view name) { names.push_back(name); });
  std::sort(names.begin(), names.end(), before);
  names.erase(std::unique(names.begin(), names.end(), same), names.end());
  return names;
}

// The names a sub-schema must hold exactly to settle the dependency `text`;
// none when it lies in its own left side and needs no match.
std::vector<std::string_view> wantednames(std::string_view text) {
  deptext dep = splitdependency(text);
  std::vector<std::string_view> left = sortednames(dep.left);
  std::vector<std::string_view> right = sortednames(dep.right);
  std::vector<std::string_view> want;
  if (!std::includes(left.begin(), left.end(), right.begin(), right.end(), before)) {
    std::set_union(left.begin(), left.end(), right.begin(), right.end(), std::back_inserter(want),
                   before);
  }
  return want;
}

// True when one of the lines of `block` (sub-schema lines, each followed by a
// line feed in the input) that lie within the first or, with `fromend`, the
// last `window` bytes holds exactly the names `want`. Candidates are the lines
// that hold the longest wanted name as a whole name; after a few dozen it
// gives up.
bool hasschema(std::string_view block, const std::vector<std::string_view>& want, bool fromend,
               std::size_t window) {
  constexpr std::size_t npos = std::string_view::npos;
  if (want.empty() || want.front().empty()) return false;
  std::string_view key =
      *std::max_element(want.begin(), want.end(),
                        [](std::string_view a, std::string_view b) { return a.size() < b.size(); });
  std::size_t span = std::min(block.size(), window + key.size());
  std::size_t base = fromend ? block.size() - span : 0;
  std::string_view region = block.substr(base, span);
  constexpr int kMostCandidates = 64;
  int candidates = 0;
  std::size_t hit = fromend ? region.rfind(key) : region.find(key);
  while (hit != npos) {
    std::size_t at = base + hit;
    std::size_t after = at + key.size();
    bool starts = at == 0 || block[at - 1] == ',' || block[at - 1] == '\n';
    bool ends = after == block.size() || block[after] == ',' || block[after] == '\n' ||
                (block[after] == '\r' && (after + 1 == block.size() || block[after + 1] == '\n'));
    if (starts && ends) {
      std::size_t from = block.rfind('\n', at);
      from = from == npos ? 0 : from + 1;
      std::size_t to = block.find('\n', at);
      std::string_view candidate = block.substr(from, (to == npos ? block.size() : to) - from);
      if (!candidate.empty() && candidate.back() == '\r') candidate.remove_suffix(1);
      if (sortednames(candidate) == want) return true;
      if (++candidates == kMostCandidates) return false;
    }
    if (fromend) {
      hit = hit == 0 ? npos : region.rfind(key, hit - 1);
    } else {
      hit = region.find(key, hit + 1);
    }
  }
  return false;
}

// The line feed that ends the run of lines starting at `from`, the one before
// its first empty line; the end of `data` when no empty line follows. Looks at
// eight bytes at a time, as sub-schema blocks can be tens of megabytes long.
std::size_t runend(std::string_view data, std::size_t from) {
  auto emptyafter = [&](std::size_t i) {
    return data[i] == '\n' && i + 1 < data.size() &&
           (data[i + 1] == '\n' ||
            (data[i + 1] == '\r' && i + 2 < data.size() && data[i + 2] == '\n'));
  };
  constexpr std::uint64_t kLows = 0x7f7f7f7f7f7f7f7fULL;
  std::size_t i = from;
#ifdef __SSE2__
  // Sixteen bytes at a time: a line feed followed by a line feed, or by a CR
  // and a line feed.
  const __m128i feed = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
  for (; i + 18 <= data.size(); i += 16) {
    const char* p = data.data() + i;
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2));
    __m128i empty =
        _mm_and_si128(_mm_cmpeq_epi8(a, feed),
                      _mm_or_si128(_mm_cmpeq_epi8(b, feed),
                                   _mm_and_si128(_mm_cmpeq_epi8(b, cr), _mm_cmpeq_epi8(c, feed))));
    if (int mask = _mm_movemask_epi8(empty); mask != 0)
      return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
  }
#endif
  for (; i + 8 <= data.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, data.data() + i, 8);
    std::uint64_t x = word ^ (0x0101010101010101ULL * '\n');
    // The high bit of each byte of `feeds` is set exactly where `word` holds a
    // line feed.
    std::uint64_t feeds = ~(((x & kLows) + kLows) | x | kLows);
    while (feeds != 0) {
      // Lowest bit first is address order on little-endian machines; elsewhere
      // a later empty line may be found, which only changes the path taken.
      std::size_t k = i + static_cast<std::size_t>(std::countr_zero(feeds)) / 8;
      if (emptyafter(k)) return k;
      feeds &= feeds - 1;
    }
  }
  for (; i < data.size(); ++i) {
    if (emptyafter(i)) return i;
  }
  return data.size();
}

// The same as runend for the usual input, whose sub-schema lines hold no '-'
// or '>' and whose block is followed by an empty line: halving between a line
// known to be in the block and one known to lie past it finds the block's end
// after a few dozen lines read. Npos when the lines do not look that way. An
// unusual input can make it find a later empty line, which only changes the
// path that worthmatching picks.
std::size_t quickrunend(std::string_view data, std::size_t from) {
  constexpr std::size_t npos = std::string_view::npos;
  auto lineend = [&](std::size_t at) { return std::min(data.find('\n', at), data.size()); };
  auto inblock = [&](std::size_t at) {
    std::string_view line = data.substr(at, lineend(at) - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return !line.empty() && line.find_first_of("->") == npos;
  };
  if (!inblock(from)) return npos;
  // `lo` starts a line in the block; `hi` starts a line past it, or is the end.
  std::size_t lo = from, hi = data.size();
  for (;;) {
    std::size_t next = lineend(lo) + 1;
    if (next >= hi) break;
    std::size_t mid = lo + (hi - lo) / 2;
    std::size_t lf = data.rfind('\n', mid - 1);
    std::size_t at = lf == npos ? 0 : lf + 1;
    if (at <= lo) at = next;
    if (inblock(at)) {
      lo = at;
    } else {
      hi = at;
    }
  }
  if (hi >= data.size()) return npos;
  bool empty =
      data[hi] == '\n' || (data[hi] == '\r' && hi + 1 < data.size() && data[hi + 1] == '\n');
  return empty ? hi - 1 : npos;
}

}  // namespace

// Looks at two dependencies, the first that needs a match and the last line of
// the input, and searches the first and the last megabyte of the sub-schema
// block for them, so that inputs whose dependencies do not match whole
// sub-schemas, as a decomposition made by synthesis does in its own order, go
// straight to the engine without the match path's buffers.
bool worthmatching(std::string_view data) {
  constexpr std::size_t npos = std::string_view::npos;
  constexpr std::size_t kWindow = std::size_t{1} << 20;
  // A Ctrl-Z is not looked for: it is rare, and the answer only picks a path.
  // The first non-empty line at or after `from`.
  auto skipempty = [&](std::size_t from) {
    while (from < data.size() && (data[from] == '\n' || data.substr(from, 2) == "\r\n"))
      from += data[from] == '\n' ? 1 : 2;
    return from;
  };
  std::size_t first = skipempty(0);
  std::size_t blockend = quickrunend(data, first);
  if (blockend == npos) blockend = runend(data, first);
  if (blockend == data.size()) return false;
  const std::string_view block = data.substr(first, blockend - first);

  // The dependencies and whatever follows them; only the two samples are read.
  std::string_view deps = data.substr(skipempty(blockend + 1));
  while (!deps.empty() && deps.back() == '\n') {
    deps.remove_suffix(1);
    if (!deps.empty() && deps.back() == '\r') deps.remove_suffix(1);
  }
  if (deps.empty()) return false;
  // A CR before a line feed belongs to the line end.
  auto cut = [&](std::size_t from, std::size_t to) {
    std::string_view text = deps.substr(from, to - from);
    if (to < deps.size() && !text.empty() && text.back() == '\r') text.remove_suffix(1);
    return text;
  };
  std::vector<std::string_view> head, tail;
  std::size_t headend = 0;
  for (std::size_t from = 0; from <= deps.size() && head.empty();) {
    std::size_t to = std::min(deps.find('\n', from), deps.size());
    std::string_view text = cut(from, to);
    if (text.empty()) return false;  // the end of the dependency block
    head = wantednames(text);
    headend = to;
    from = to + 1;
  }
  if (head.empty()) return false;
  if (headend < deps.size()) {
    std::size_t lf = deps.rfind('\n');
    tail = wantednames(cut(lf == npos ? 0 : lf + 1, deps.size()));
  }
  return hasschema(block, head, false, kWindow) &&
         (tail.empty() || hasschema(block, tail, true, kWindow));
}

namespace {

// Echoed text that differs from the input's own bytes, kept in chunks that
// never move, so that views into it stay valid while more is added.
class textbuf {
 public:
  // Starts a piece of at most `most` bytes, which lies in one chunk.
  void start(std::size_t most) {
    if (room_ - used_ >= most) return;
    std::size_t size = std::max(kChunk, most);
    chunks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    at_ = chunks_.back().get();
    used_ = 0;
    room_ = size;
  }
  void put(std::string_view text) {
    if (text.empty()) return;  // an empty view may have no data pointer
    assert(text.size() <= room_ - used_);
    std::memcpy(at_ + used_, text.data(), text.size());
    used_ += text.size();
  }
  void put(char c) {
    assert(used_ < room_);
    at_[used_++] = c;
  }
  // Where the next byte goes.
  const char* end() const { return at_ + used_; }

 private:
  static constexpr std::size_t kChunk = std::size_t{1} << 16;
  std::vector<std::unique_ptr<char[]>> chunks_;
  char* at_ = nullptr;
  std::size_t used_ = 0, room_ = 0;
};

// The echo of a block as pieces in order, each a view of the input or of a
// textbuf; a piece that continues the last one in memory joins it.
class pieces {
 public:
  void add(std::string_view piece) {
    if (joins(piece.data())) {
      list_.back() = {list_.back().data(), list_.back().size() + piece.size()};
    } else {
      list_.push_back(piece);
    }
  }
  // True when `piece` would join the last piece.
  bool joins(const char* piece) const {
    return !list_.empty() && list_.back().data() + list_.back().size() == piece;
  }
  const std::vector<std::string_view>& list() const { return list_; }

 private:
  std::vector<std::string_view> list_;
};

// Where the reading stands after a line: before the sub-schemas, among them,
// between the blocks, among the dependencies, or finished.
enum class readstate { lead, schemas, between, deps, done };

// A set to match: its echoed text; for a dependency, the whole echoed line
// and where its "->" stands.
struct setref {
  const char* text;
  u32 len, split;
  std::string_view view() const { return {text, len}; }
};

// A growing array that adds fixed chunks instead of moving what it holds, so
// that growing costs no copy and no memory beyond what is used.
template <class T>
class chunked {
 public:
  void push_back(const T& value) {
    if (free_ == 0) {
      chunks_.push_back(std::make_unique_for_overwrite<T[]>(kPer));
      at_ = chunks_.back().get();
      free_ = kPer;
    }
    *at_++ = value;
    --free_;
    ++size_;
  }
  std::size_t size() const { return size_; }
  const T& operator[](std::size_t i) const { return chunks_[i / kPer][i % kPer]; }

 private:
  static constexpr std::size_t kPer = std::size_t{1} << 12;
  std::vector<std::unique_ptr<T[]>> chunks_;
  T* at_ = nullptr;
  std::size_t free_ = 0, size_ = 0;
};

// What one pass over a line finds: its line feed, its first '-' or '>' and
// the places of its commas, all before the line feed.
struct linescan {
  static constexpr std::size_t kMost = 64;
  const char* lf;     // null when no line feed comes before the end
  std::size_t dash;   // npos when there is none
  std::size_t count;  // commas found; when more than kMost, `commas` is unused
  u32 commas[kMost];  // offsets from the line start, in order
  bool overflow() const { return count > kMost; }
};

// Scans the line that starts at `p`, up to `end` at most.
void scanline(const char* p, const char* end, linescan& s) {
  constexpr std::size_t npos = std::string_view::npos;
  s.lf = nullptr;
  s.dash = npos;
  s.count = 0;
  const std::size_t n = static_cast<std::size_t>(end - p);
  auto comma = [&](std::size_t at) {
    if (s.count < linescan::kMost) s.commas[s.count] = static_cast<u32>(at);
    ++s.count;
  };
  std::size_t i = 0;
#ifdef __SSE2__
  const __m128i feed = _mm_set1_epi8('\n'), sep = _mm_set1_epi8(','), minus = _mm_set1_epi8('-'),
                greater = _mm_set1_epi8('>');
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    unsigned feeds = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, feed)));
    unsigned commas = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, sep)));
    unsigned dashes = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, minus), _mm_cmpeq_epi8(v, greater))));
    if (feeds != 0) {
      unsigned before = (feeds & (0u - feeds)) - 1;  // the bytes before the first line feed
      commas &= before;
      dashes &= before;
    }
    if (dashes != 0 && s.dash == npos)
      s.dash = i + static_cast<std::size_t>(std::countr_zero(dashes));
    for (; commas != 0; commas &= commas - 1)
      comma(i + static_cast<std::size_t>(std::countr_zero(commas)));
    if (feeds != 0) {
      s.lf = p + i + std::countr_zero(feeds);
      return;
    }
  }
#endif
  for (; i < n; ++i) {
    char c = p[i];
    if (c == '\n') {
      s.lf = p + i;
      return;
    }
    if (c == ',') {
      comma(i);
    } else if ((c == '-' || c == '>') && s.dash == npos) {
      s.dash = i;
    }
  }
}

// The work on one stretch of lines, which starts at a line start.
class exactpart {
 public:
  pieces schemas, deps;       // the echo of each block
  chunked<setref> schemaref;  // sub-schemas that can be matched
  chunked<setref> depref;     // dependencies that need a match
  bool unmatched = false;     // a dependency that cannot be settled here
  readstate state = readstate::lead;
  bool stopped = false;  // a Ctrl-Z ended the input inside this part

  // Reads the lines of [p, end) by the block layout of eachline, from
  // `state`; a Ctrl-Z ends the input and sets `stopped`.
  void read(const char* p, const char* end) {
    if (const void* z = std::memchr(p, kCtrlZ, end - p)) {
      end = static_cast<const char*>(z);
      stopped = true;
    }
    while (p < end && state != readstate::done) {
      // A page ahead: the file's pages are scattered in memory, and a load
      // that reaches a new one waits unless it was asked for early.
      __builtin_prefetch(p + 4096);
      scanline(p, end, scan_);
      const char* lf = scan_.lf;
      const char* stop = lf ? lf : end;
      if (lf && stop > p && stop[-1] == '\r') --stop;
      std::string_view line(p, stop - p);
      // The line end in the input is the report's own, so that a line echoed
      // as it stands can be written from the input with its line end.
      const char* next = lf ? lf + 1 : end;
      bool ownend = std::string_view(stop, next - stop) == kLineEnd;
      seen_ += static_cast<std::size_t>(next - p);
      p = next;
      if (line.empty()) {
        if (state == readstate::schemas) state = readstate::between;
        if (state == readstate::deps) state = readstate::done;
      } else if (state == readstate::lead || state == readstate::schemas) {
        state = readstate::schemas;
        schema(line, ownend);
      } else {
        state = readstate::deps;
        dependency(line, ownend);
      }
    }
  }

 private:
  // Cuts a name list into its sorted, distinct names. True when that changed
  // nothing: the names were already in strict order and no comma ends the
  // text, so the text itself is the normalised set.
  // `text` lies in the line just scanned, `from` bytes after its start.
  bool cut(std::string_view text, std::size_t from, std::vector<std::string_view>& into) const {
    into.clear();
    const char* p = text.data();
    const char* end = p + text.size();
    const char* start = p;
    bool ordered = true;
    auto add = [&](const char* stop) {
      std::string_view piece(start, static_cast<std::size_t>(stop - start));
      ordered = ordered && (into.empty() || before(into.back(), piece));
      into.push_back(piece);
      start = stop + 1;
    };
    if (!scan_.overflow()) {
      // The commas are known: those that lie in the text.
      for (std::size_t k = 0; k < scan_.count; ++k) {
        std::size_t at = scan_.commas[k];
        if (at >= from && at < from + text.size()) add(p + (at - from));
      }
    } else {
      for (; p < end; ++p) {
        if (*p == ',') add(p);
      }
    }
    if (start < end) add(end);
    if (!ordered) {
      std::sort(into.begin(), into.end(), before);
      into.erase(std::unique(into.begin(), into.end(), same), into.end());
    }
    return ordered && (text.empty() || text.back() != ',');
  }

  static void echo(const std::vector<std::string_view>& set, textbuf& to) {
    for (std::size_t i = 0; i < set.size(); ++i) {
      if (i > 0) to.put(',');
      to.put(set[i]);
    }
  }

  // True when the echo of `line` can be written from the input: it is the
  // line itself, its line end is the report's, and it joins the piece before
  // it or there are at most one piece for every 64 bytes read so far, so that
  // short lines cannot make a piece each.
  bool frominput(std::string_view line, bool verbatim, bool ownend, const pieces& to) const {
    return verbatim && ownend && (to.joins(line.data()) || to.list().size() * 64 <= seen_);
  }

  // A set of the one empty name echoes as an empty text, the same as an empty
  // set, so it is never matched through its echo.
  static bool emptyname(const std::vector<std::string_view>& set) {
    return set.size() == 1 && set[0].empty();
  }

  // Adds the echo of `line` and a line end to `to`: from the input when
  // frominput allows it, else copied or, for a line that is not its own echo,
  // written by write(from) into the buffer, in at most `most` bytes. Returns
  // the echo without its line end.
  template <class Write>
  std::string_view emit(std::string_view line, bool verbatim, bool ownend, pieces& to,
                        std::size_t most, Write write) {
    if (frominput(line, verbatim, ownend, to)) {
      to.add({line.data(), line.size() + kLineEnd.size()});
      return line;
    }
    echoes_.start(most + kLineEnd.size());
    const char* from = echoes_.end();
    if (verbatim) {
      echoes_.put(line);
    } else {
      write(from);
    }
    std::string_view text(from, static_cast<std::size_t>(echoes_.end() - from));
    echoes_.put(kLineEnd);
    to.add({from, static_cast<std::size_t>(echoes_.end() - from)});
    return text;
  }

  void schema(std::string_view line, bool ownend) {
    bool verbatim = cut(line, 0, left_);
    // The echo of a name list is never longer than the list.
    std::string_view text = emit(line, verbatim, ownend, schemas, line.size(),
                                 [&](const char*) { echo(left_, echoes_); });
    if (unmatched || emptyname(left_)) return;
    schemaref.push_back({text.data(), static_cast<u32>(text.size()), 0});
  }

  void dependency(std::string_view line, bool ownend) {
    auto [left, right] = splitdependencyat(line, scan_.dash);
    bool leftverbatim = cut(left, 0, left_);
    bool rightverbatim = cut(
        right, right.empty() ? 0 : static_cast<std::size_t>(right.data() - line.data()), right_);
    // The separator must read "->" for the line to be its own echo.
    bool verbatim = leftverbatim && rightverbatim && left.size() + 2 <= line.size() &&
                    line.substr(left.size(), 2) == "->";
    std::size_t split = left.size();
    // Two bytes more at most: a missing separator or its second byte.
    std::string_view text =
        emit(line, verbatim, ownend, deps, line.size() + 2, [&](const char* from) {
          echo(left_, echoes_);
          split = static_cast<std::size_t>(echoes_.end() - from);
          echoes_.put("->");
          echo(right_, echoes_);
        });
    if (unmatched) return;
    // Both sides are sorted.
    if (std::includes(left_.begin(), left_.end(), right_.begin(), right_.end(), before)) return;
    if (emptyname(left_) || emptyname(right_)) {
      unmatched = true;
      return;
    }
    depref.push_back({text.data(), static_cast<u32>(text.size()), static_cast<u32>(split)});
  }

  textbuf echoes_;
  linescan scan_;  // the line being read
  std::vector<std::string_view> left_, right_;
  std::size_t seen_ = 0;  // the bytes of the lines read
};

// The names of an echoed set in order; `text` never ends with a comma.
class namecursor {
 public:
  explicit namecursor(std::string_view text)
      : p_(text.data()), end_(text.data() + text.size()), more_(!text.empty()) {
    cut();
  }
  bool more() const { return more_; }
  std::string_view peek() const { return name_; }
  void next() {
    more_ = p_ < end_;
    if (more_) {
      ++p_;
      cut();
    }
  }

 private:
  // Takes the name that starts at p_ and leaves p_ on the comma after it.
  void cut() {
    const char* start = p_;
    while (p_ < end_ && *p_ != ',') ++p_;
    name_ = {start, static_cast<std::size_t>(p_ - start)};
  }

  const char* p_;
  const char* end_;
  bool more_;
  std::string_view name_;
};

// True when the names of the echoed dependency `dep` (left and right side
// together) are exactly the names of the echoed sub-schema `schema`.
bool sameset(std::string_view schema, const setref& dep) {
  std::string_view left = dep.view().substr(0, dep.split);
  std::string_view right = dep.view().substr(dep.split + 2);
  // Most often the sub-schema reads as the left names, a comma and the right
  // names; its names are then those of both sides, as neither side is empty.
  if (!left.empty() && !right.empty() && schema.size() == left.size() + 1 + right.size() &&
      schema[left.size()] == ',' && std::memcmp(schema.data(), left.data(), left.size()) == 0 &&
      std::memcmp(schema.data() + left.size() + 1, right.data(), right.size()) == 0)
    return true;
  namecursor s(schema), l(left), r(right);
  while (l.more() || r.more()) {
    std::string_view next;
    if (!r.more() || (l.more() && before(l.peek(), r.peek()))) {
      next = l.peek();
      l.next();
    } else if (!l.more() || before(r.peek(), l.peek())) {
      next = r.peek();
      r.next();
    } else {
      next = l.peek();
      l.next();
      r.next();
    }
    if (!s.more() || !same(s.peek(), next)) return false;
    s.next();
  }
  return !s.more();
}

// Matches dependencies to sub-schemas, taking the stretches of the input in
// order. Most inputs that match list the sub-schemas in the order of their
// dependencies, so each dependency is tried first against the sub-schema
// after the last one matched; the ones that fail wait for a hash table.
class matcher {
 public:
  explicit matcher(hashfn hash) : hash_(hash ? hash : hashname) {}

  // Takes the next stretch. All sub-schemas come before all dependencies.
  void add(const exactpart& part) {
    unmatched_ = unmatched_ || part.unmatched;
    if (part.schemaref.size() > 0) {
      parts_.push_back(&part);
      first_.push_back(first_.back() + part.schemaref.size());
    }
    if (unmatched_) return;
    for (std::size_t k = 0; k < part.depref.size(); ++k) {
      const setref& dep = part.depref[k];
      if (at_ < parts_.size() && sameset(parts_[at_]->schemaref[in_].view(), dep)) {
        if (++in_ == parts_[at_]->schemaref.size()) {
          ++at_;
          in_ = 0;
        }
      } else {
        misses_.push_back(&dep);
      }
    }
  }

  // True when every dependency left over matches some sub-schema.
  bool resolve() const {
    if (unmatched_) return false;
    if (misses_.empty()) return true;
    const std::size_t count = first_.back();
    std::size_t size = 16;
    while (size < 2 * count) size *= 2;
    std::vector<std::size_t> table(size, 0);  // a sub-schema's index + 1, 0 for a free place
    const std::size_t mask = size - 1;
    auto home = [&](std::uint64_t h) { return static_cast<std::size_t>(h ^ (h >> 29)) & mask; };
    std::vector<std::uint64_t> hashes(count);
    for (std::size_t g = 0; g < count; ++g) {
      hashes[g] = sethash(schema(g).view(), {});
      std::size_t i = home(hashes[g]);
      while (table[i] != 0) i = (i + 1) & mask;
      table[i] = g + 1;
    }
    for (const setref* dep : misses_) {
      std::string_view text = dep->view();
      std::uint64_t h = sethash(text.substr(0, dep->split), text.substr(dep->split + 2));
      for (std::size_t i = home(h);; i = (i + 1) & mask) {
        if (table[i] == 0) return false;
        if (hashes[table[i] - 1] == h && sameset(schema(table[i] - 1).view(), *dep)) break;
      }
    }
    return true;
  }

 private:
  const setref& schema(std::size_t g) const {
    std::size_t p = static_cast<std::size_t>(std::upper_bound(first_.begin(), first_.end(), g) -
                                             first_.begin()) -
                    1;
    return parts_[p]->schemaref[g - first_[p]];
  }

  // The order-free hash of the union of two echoed name lists, each sorted
  // and without repeats: the sum of the hashes of its names.
  std::uint64_t sethash(std::string_view a, std::string_view b) const {
    std::uint64_t h = 0;
    namecursor x(a), y(b);
    while (x.more() || y.more()) {
      if (!y.more() || (x.more() && before(x.peek(), y.peek()))) {
        h += hash_(x.peek());
        x.next();
      } else {
        if (x.more() && same(x.peek(), y.peek())) x.next();
        h += hash_(y.peek());
        y.next();
      }
    }
    return h;
  }

  hashfn hash_;
  std::vector<const exactpart*> parts_;  // the stretches with sub-schemas
  std::vector<std::size_t> first_{0};    // the index of each one's first sub-schema
  std::size_t at_ = 0, in_ = 0;          // the sub-schema to try next
  std::vector<const setref*> misses_;
  bool unmatched_ = false;
};

// Runs `side` beside `main` and waits for both. The Windows build's runtime
// has no threads, so there the two run one after the other, as they do when
// the system will not start another thread.
template <class Side, class Main>
void together(Side side, Main main) {
#ifdef _WIN32
  side();
  main();
#else
  std::jthread worker;
  try {
    worker = std::jthread(side);
  } catch (const std::system_error&) {
    side();
  }
  main();
#endif
}

// A lock taken only when free; on Windows, where everything runs in one
// thread, it is always free.
#ifdef _WIN32
struct trylock {
  bool try_lock() { return true; }
  void unlock() {}
};
#else
using trylock = std::mutex;
#endif

// One stretch of the input, cut at a line start, with the state its reading
// started from.
struct chunkwork {
  const char* begin;
  const char* end;
  readstate from;
  std::unique_ptr<exactpart> part;
  std::atomic<bool> read{false};
};

// The state a stretch that starts with `head` (its first line) most likely
// starts in. A wrong guess only costs reading the stretch again.
readstate guessstate(std::string_view head) {
  head = head.substr(0, head.find('\n'));
  if (head.empty() || head == "\r") return readstate::between;
  return head.find_first_of("->") != std::string_view::npos ? readstate::deps : readstate::schemas;
}

// Reads `data` in stretches and writes the first two sections of the report
// to `out`; returns whether every dependency was settled by a match. Large
// inputs are read by two threads, each taking the next stretch, while the
// echo of the stretches read so far is written in order.
bool exactecho(std::string_view data, reportsink& out, const fastoptions& options) {
  const char* begin = data.data();
  const char* end = begin + data.size();
  const bool threads = data.size() >= options.splitfrom;
  std::vector<const char*> cuts = {begin};
  if (threads) {
    const std::size_t step = std::max<std::size_t>(1, options.chunk);
    for (const char* at = begin; static_cast<std::size_t>(end - at) > step;) {
      const void* lf =
          std::memchr(at + step - 1, '\n', static_cast<std::size_t>(end - at) - step + 1);
      if (lf == nullptr || static_cast<const char*>(lf) + 1 == end) break;
      at = static_cast<const char*>(lf) + 1;
      cuts.push_back(at);
    }
  }
  const std::size_t count = cuts.size();
  std::vector<chunkwork> chunks(count);
  for (std::size_t k = 0; k < count; ++k) {
    chunks[k].begin = cuts[k];
    chunks[k].end = k + 1 < count ? cuts[k + 1] : end;
    chunks[k].from =
        k == 0 ? readstate::lead : guessstate({cuts[k], static_cast<std::size_t>(end - cuts[k])});
  }
  auto readchunk = [](chunkwork& c, readstate from) {
    c.part = std::make_unique<exactpart>();
    c.part->state = from;
    c.from = from;
    c.part->read(c.begin, c.end);
    if (c.part->stopped) c.part->state = readstate::done;
  };

  // The echo goes out stretch by stretch in input order. A stretch whose
  // reading started from another state than the one its predecessor ended in
  // is read again first; nothing after the end of the input is written.
  trylock writing;
  std::size_t written = 0;  // the stretches written so far
  bool between = false;     // the empty line between the sections is written
  readstate state = readstate::lead;
  auto writeready = [&] {
    for (; written < count && chunks[written].read.load(std::memory_order_acquire); ++written) {
      chunkwork& c = chunks[written];
      if (state == readstate::done) {
        c.part.reset();
        continue;
      }
      if (c.from != state) readchunk(c, state);
      for (std::string_view piece : c.part->schemas.list()) out.put(piece);
      state = c.part->state;
      if (!between && state != readstate::lead && state != readstate::schemas) {
        out.put(kLineEnd);
        between = true;
      }
      for (std::string_view piece : c.part->deps.list()) out.put(piece);
    }
  };
  // The stretches written are matched in order too, beside the writing.
  std::atomic<std::size_t> towrite{0};  // `written` for the matching
  matcher match(options.namehash);
  trylock matching;
  std::size_t matched = 0;
  auto matchready = [&] {
    for (std::size_t upto = towrite.load(std::memory_order_acquire); matched < upto; ++matched) {
      if (chunks[matched].part) match.add(*chunks[matched].part);
    }
  };
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t k; (k = next.fetch_add(1)) < count;) {
      readchunk(chunks[k], chunks[k].from);
      chunks[k].read.store(true, std::memory_order_release);
      if (writing.try_lock()) {
        writeready();
        towrite.store(written, std::memory_order_release);
        writing.unlock();
      }
      if (matching.try_lock()) {
        matchready();
        matching.unlock();
      }
    }
  };
  if (threads) {
    together(work, work);
  } else {
    work();
  }
  writeready();
  towrite.store(written);
  if (!between) out.put(kLineEnd);
  out.put(kLineEnd);
  matchready();
  return match.resolve();
}

// The whole report; calls release() once the input bytes are not needed.
template <class Release>
verdictpath writereport(std::string_view bytes, reportsink& out, const fastoptions& options,
                        Release release) {
  if (bytes.size() >= kFlatLimit) {
    // Too large for 32-bit offsets: the set-based reader, same report.
    input in = parseinput(bytes);
    release();
    std::ostringstream text;
    writereport(text, in.schemas, in.deps);
    out.put(text.str());
    out.put(verdictline(ispreserving(in.schemas, in.deps)));
    out.put(kLineEnd);
    return verdictpath::engine;
  }
  if (bytes.size() < kExactLimit && (bytes.size() < options.gatefrom || worthmatching(bytes))) {
    if (exactecho(bytes, out, options)) {
      release();
      out.put(verdictline(true));
      out.put(kLineEnd);
      return verdictpath::matched;
    }
#ifdef __GLIBC__
    // The match path's many small blocks are free now; hand them back before
    // the engine needs its memory, so that the two do not add up.
    malloc_trim(0);
#endif
    flatinput in = parseflat(bytes);
    release();
    out.put(verdictline(flatpreserving(in)));
    out.put(kLineEnd);
    return verdictpath::engine;
  }
  flatinput in = parseflat(bytes, &out);
  release();
  out.put(verdictline(flatpreserving(in)));
  out.put(kLineEnd);
  return verdictpath::engine;
}

}  // namespace

verdictpath writefastreport(std::string_view bytes, reportsink& out, const fastoptions& options) {
  return writereport(bytes, out, options, [] {});
}

verdictpath writefastreport(std::string_view bytes, reportsink& out, const fastoptions& options,
                            const std::function<void()>& release) {
  return writereport(bytes, out, options, release);
}
