#include "report.h"

#include <algorithm>
#include <cstdint>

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

// Gives each distinct name a dense id, in order of first appearance. An open
// addressing table of ids; the names themselves stay in the input bytes.
class interner {
 public:
  explicit interner(std::vector<std::string_view>& names) : names_(names), slots_(1 << 10, 0) {}

  u32 id(std::string_view name) {
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hashname(name) & mask;; i = (i + 1) & mask) {
      u32 slot = slots_[i];
      if (slot == 0) {
        names_.push_back(name);
        slots_[i] = static_cast<u32>(names_.size());
        if (names_.size() * 2 > slots_.size()) grow();
        return static_cast<u32>(names_.size() - 1);
      }
      if (names_[slot - 1] == name) return slot - 1;
    }
  }

 private:
  void grow() {
    slots_.assign(slots_.size() * 2, 0);
    std::size_t mask = slots_.size() - 1;
    for (u32 k = 0; k < names_.size(); ++k) {
      std::size_t i = hashname(names_[k]) & mask;
      while (slots_[i] != 0) i = (i + 1) & mask;
      slots_[i] = k + 1;
    }
  }

  std::vector<std::string_view>& names_;
  std::vector<u32> slots_;  // id + 1, or 0 for a free slot
};

class flatreader {
 public:
  flatreader(std::string_view bytes, flatparse& out) : out_(out), names_(out.names), rest_(bytes) {}

  void read() {
    std::string_view line = next();
    while (line.empty() && more()) line = next();
    for (; !line.empty(); line = next()) {
      addnames(line);
      closeset();
      ++out_.flat.nschemas;
    }
    while (line.empty() && more()) line = next();
    for (; !line.empty(); line = next()) {
      std::size_t sep = line.find_first_of("->");
      std::size_t rightstart = 1;
      if (sep != std::string_view::npos) {
        addnames(line.substr(0, sep));
        rightstart = sep + 2;
      }
      closeset();
      if (rightstart < line.size()) addnames(line.substr(rightstart));
      closeset();
    }
    out_.flat.nattrs = static_cast<u32>(out_.names.size());
  }

 private:
  bool more() const { return !rest_.empty(); }

  std::string_view next() {
    const void* lf = std::memchr(rest_.data(), '\n', rest_.size());
    if (lf == nullptr) {
      std::string_view line = rest_;
      rest_ = {};
      return line;
    }
    std::size_t at = static_cast<std::size_t>(static_cast<const char*>(lf) - rest_.data());
    std::string_view line = rest_.substr(0, at);
    rest_.remove_prefix(at + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }

  void addnames(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t comma = text.find(',', start);
      if (comma == std::string_view::npos) comma = text.size();
      out_.flat.ids.push_back(ids_.id(text.substr(start, comma - start)));
      start = comma + 1;
    }
  }

  // Sorts the names pushed since the last set by name and drops repeats.
  void closeset() {
    std::vector<u32>& ids = out_.flat.ids;
    auto first = ids.begin() + static_cast<std::ptrdiff_t>(out_.flat.start.back());
    if (ids.end() - first > 1) {
      std::sort(first, ids.end(), [&](u32 a, u32 b) { return names_[a] < names_[b]; });
      ids.erase(std::unique(first, ids.end()), ids.end());
    }
    out_.flat.closeset();
  }

  flatparse& out_;
  std::vector<std::string_view>& names_;
  interner ids_{names_};
  std::string_view rest_;
};

void putset(reportsink& out, const flatparse& in, std::size_t k) {
  bool first = true;
  for (u32 a : in.flat.set(k)) {
    if (!first) out.put(",");
    first = false;
    out.put(in.names[a]);
  }
}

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

flatparse parseflat(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find(kCtrlZ));
  flatparse result;
  flatreader(bytes, result).read();
  return result;
}

void writefastreport(std::string_view bytes, reportsink& out) {
  flatparse in = parseflat(bytes);
  const flatinput& flat = in.flat;
  for (std::size_t r = 0; r < flat.nschemas; ++r) {
    putset(out, in, r);
    out.put(kLineEnd);
  }
  out.put(kLineEnd);
  for (std::size_t d = 0; d < flat.ndeps(); ++d) {
    putset(out, in, flat.nschemas + 2 * d);
    out.put("->");
    putset(out, in, flat.nschemas + 2 * d + 1);
    out.put(kLineEnd);
  }
  out.put(kLineEnd);
  // The names are not needed any more; the test only works on ids.
  std::vector<std::string_view>().swap(in.names);
  out.put(verdictline(flatpreserving(flat)));
  out.put(kLineEnd);
}
