#include "report.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif
#include <sstream>

#include "deps.h"
#include "files.h"

namespace {

using u32 = std::uint32_t;

std::uint64_t hashname(std::string_view s) {
  std::uint64_t h = 0x9e3779b97f4a7c15ULL ^ s.size();
  const char* p = s.data();
  std::size_t n = s.size();
  while (n >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * 0xff51afd7ed558ccdULL;
    h ^= h >> 32;
    p += 8;
    n -= 8;
  }
  if (n > 0) {
    std::uint64_t w = 0;
    std::memcpy(&w, p, n);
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

// The whole report; calls release() once the input bytes are not needed.
template <class Release>
void writereport(std::string_view bytes, reportsink& out, Release release) {
  if (bytes.size() >= kFlatLimit) {
    // Too large for 32-bit offsets: the set-based reader, same report.
    input in = parseinput(bytes);
    release();
    std::ostringstream text;
    writereport(text, in.schemas, in.deps);
    out.put(text.str());
    out.put(verdictline(ispreserving(in.schemas, in.deps)));
    out.put(kLineEnd);
    return;
  }
  flatinput in = parseflat(bytes, &out);
  release();
  out.put(verdictline(flatpreserving(in)));
  out.put(kLineEnd);
}

}  // namespace

void writefastreport(std::string_view bytes, reportsink& out) {
  writereport(bytes, out, [] {});
}

void writefastreport(std::string&& bytes, reportsink& out) {
  writereport(bytes, out, [&] { std::string().swap(bytes); });
}
