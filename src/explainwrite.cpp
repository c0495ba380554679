#include "explainwrite.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "blocktext.h"
#include "files.h"
#include "hash.h"
#include "idlists.h"
#include "lines.h"
#include "parallel.h"

namespace {

using u32 = std::uint32_t;
using idlist = std::span<const u32>;

// Collects the text and hands it to the sink in blocks of at least the sink's
// own size, which it passes on without a copy. A short piece, as most names
// are, is copied by a few fixed-size moves instead of a call.
class textout {
 public:
  explicit textout(reportsink& sink) : sink_(sink), buf_(kBlock + kShort, '\0') {}

  void put(std::string_view s) {
    if (s.size() > kShort) {
      flush();
      sink_.put(s);
      return;
    }
    copyshort(buf_.data() + used_, s.data(), s.size());
    used_ += s.size();
    if (used_ >= kBlock) flush();
  }

  // The same, between quotes.
  void putquoted(std::string_view s) {
    if (s.size() > kShort - 2) {
      put("\"");
      put(s);
      put("\"");
      return;
    }
    char* at = buf_.data() + used_;
    at[0] = '"';
    copyshort(at + 1, s.data(), s.size());
    at[s.size() + 1] = '"';
    used_ += s.size() + 2;
    if (used_ >= kBlock) flush();
  }

  // The sink, for text put straight into it once flush() was called.
  reportsink& sink() { return sink_; }

  // Hands on what is left; call it before the sink is finished.
  void flush() {
    if (used_ > 0) sink_.put({buf_.data(), used_});
    used_ = 0;
  }

 private:
  static constexpr std::size_t kBlock = std::size_t{1} << 16;
  static constexpr std::size_t kShort = 32;

  // Copies n <= 32 bytes by overlapping moves of a fixed size.
  static void copyshort(char* to, const char* from, std::size_t n) {
    if (n >= 16) {
      std::memcpy(to, from, 16);
      std::memcpy(to + n - 16, from + n - 16, 16);
    } else if (n >= 8) {
      std::memcpy(to, from, 8);
      std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
      std::memcpy(to, from, 4);
      std::memcpy(to + n - 4, from + n - 4, 4);
    } else {
      for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
    }
  }

  reportsink& sink_;
  std::string buf_;
  std::size_t used_ = 0;
};

// Two pieces of text as one, joined at compile time, so that the pieces
// written for every step of a derivation take one put each.
struct joined {
  char text[32] = {};
  std::size_t size = 0;
  constexpr joined(std::string_view a, std::string_view b) {
    for (char c : a) text[size++] = c;
    for (char c : b) text[size++] = c;
  }
  constexpr operator std::string_view() const { return {text, size}; }
};

constexpr joined kSchemaStep(kLineEnd, "    sub-schema ");
constexpr joined kDependencyStep(kLineEnd, "    dependency ");

// Writes numbers without a stream; positions are below 2^32.
void putnumber(textout& out, std::size_t n) {
  char digits[24];
  std::size_t at = sizeof digits;
  do {
    digits[--at] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  out.put({digits + at, sizeof digits - at});
}

// The names of the sets written next lie at random places: where each lies is
// asked for the set kAhead ahead, and its bytes for the one half as far, so
// that the misses overlap each other and the writing. Prefetches, not reads:
// a read would hold the writing up until its name arrived. A prefetch may be
// dropped where its address is not in the translation cache, and the name is
// then read when it is written, as without one.
constexpr std::size_t kAhead = 16;

void prefetchplaces(const explanation& ex, idlist ids) {
  for (u32 a : ids) __builtin_prefetch(ex.nameplace(a));
}

void prefetchbytes(const explanation& ex, idlist ids) {
  for (u32 a : ids)
    if (std::string_view name = ex.name(a); !name.empty()) __builtin_prefetch(name.data());
}

// Inside a list, for the name written at i: the names further on in it.
void prefetchahead(const explanation& ex, idlist ids, std::size_t i) {
  if (i + kAhead < ids.size()) __builtin_prefetch(ex.nameplace(ids[i + kAhead]));
  if (i + kAhead / 2 < ids.size())
    if (std::string_view name = ex.name(ids[i + kAhead / 2]); !name.empty())
      __builtin_prefetch(name.data());
}

// Inside a long derivation, for step k of dependency d: the names of the
// steps further on.
void prefetchsteps(const explanation& ex, std::size_t d, std::size_t k) {
  if (k + kAhead < ex.nsteps(d)) prefetchplaces(ex, ex.step(d, k + kAhead).adds);
  if (k + kAhead / 2 < ex.nsteps(d)) prefetchbytes(ex, ex.step(d, k + kAhead / 2).adds);
}

// A list of this many names or more is written in parts side by side: each
// name is read at a random place.
constexpr std::size_t kLongList = std::size_t{1} << 16;

// Makes the parts of a task side by side and writes them in order:
// make(0, first) here, straight into `first`, and make(k, sink) for each
// other part on a thread of its own, into texts[k - 1], which keep their
// room for the next task; then each of those into `first`, after `between`.
template <class Make>
void writeinparts(std::size_t parts, std::vector<blocktext>& texts, reportsink& first,
                  std::string_view between, Make make) {
  if (texts.size() + 1 < parts) texts.resize(parts - 1);
  inparts(parts, [&](std::size_t k) {
    if (k == 0) {
      make(k, first);
      return;
    }
    blocktext& text = texts[k - 1];
    text.clear();
    reportsink sink = text.sink();
    make(k, sink);
    sink.finish();
  });
  for (std::size_t k = 1; k < parts; ++k) {
    first.put(between);
    texts[k - 1].putinto(first);
  }
}

// Writes a long list in parts, put(part, names) each on a thread of its own
// (see writeinparts), with a comma between two.
template <class Put>
void putinparts(textout& out, idlist ids, Put put) {
  const std::size_t parts = partsfor(4);
  auto cut = [&](std::size_t k) { return partstart(ids.size(), parts, k); };
  std::vector<blocktext> texts;
  out.flush();
  writeinparts(parts, texts, out.sink(), ",", [&](std::size_t k, reportsink& sink) {
    textout part(sink);
    put(part, ids.subspan(cut(k), cut(k + 1) - cut(k)));
    part.flush();
  });
}

// The names of a list joined by commas.
void putnames(const explanation& ex, textout& out, idlist ids) {
  for (std::size_t i = 0; i < ids.size(); ++i) {
    prefetchahead(ex, ids, i);
    if (i > 0) out.put(",");
    out.put(ex.name(ids[i]));
  }
}

// The report's text form of a set: the names joined by commas.
void putset(const explanation& ex, textout& out, idlist ids) {
  if (ids.size() < kLongList) {
    putnames(ex, out, ids);
    return;
  }
  putinparts(out, ids, [&](textout& part, idlist names) { putnames(ex, part, names); });
}

void putbraced(const explanation& ex, textout& out, idlist ids) {
  out.put("{");
  putset(ex, out, ids);
  out.put("}");
}

void textreason(const explanation& ex, textout& out, std::size_t d) {
  out.put("  dependency ");
  putnumber(out, d + 1);
  switch (ex.status(d)) {
    case depstatus::trivial:
      out.put(" is trivial");
      break;
    case depstatus::inside:
      out.put(" is inside sub-schema ");
      putnumber(out, std::size_t{ex.schema(d)} + 1);
      break;
    case depstatus::derived:
      out.put(" is derived in ");
      putnumber(out, ex.nsteps(d));
      out.put(ex.nsteps(d) == 1 ? " step" : " steps");
      for (std::size_t k = 0; k < ex.nsteps(d); ++k) {
        prefetchsteps(ex, d, k);
        derivstep s = ex.step(d, k);
        out.put(s.by == derivstep::kind::schema ? kSchemaStep : kDependencyStep);
        putnumber(out, std::size_t{s.source} + 1);
        out.put(" adds {");
        putset(ex, out, s.adds);
        out.put("}");
      }
      break;
    case depstatus::lost:
      out.put(" is lost");
      out.put(kLineEnd);
      out.put("    reached ");
      putbraced(ex, out, ex.reached(d));
      out.put(kLineEnd);
      out.put("    missing ");
      putbraced(ex, out, ex.missing(d));
      out.put(kLineEnd);
      out.put("    repair: add the sub-schema ");
      putbraced(ex, out, ex.repair(d));
      break;
  }
  out.put(kLineEnd);
}

// Whether no byte of the word w is below 0x20, at or above 0x80, a quote or a
// backslash, all eight tested at once.
bool plainword(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHigh = kOnes * 0x80;
  auto zerobyte = [](std::uint64_t v) { return ((v - kOnes) & ~v & kHigh) != 0; };
  const bool below = ((w - kOnes * 0x20) & ~w & kHigh) != 0;
  return !below && (w & kHigh) == 0 && !zerobyte(w ^ (kOnes * '"')) &&
         !zerobyte(w ^ (kOnes * '\\'));
}

// True for a name that needs no escape: printable ASCII but the quote and the
// backslash. A name of 4 to 16 bytes, most of them, is tested as two words
// that may overlap.
bool plainjson(std::string_view name) {
  const char* p = name.data();
  const std::size_t n = name.size();
  if (n >= 8 && n <= 16) return plainword(load64(p)) && plainword(load64(p + n - 8));
  // Two 4-byte words, each repeated to fill eight bytes.
  if (n >= 4 && n < 8)
    return plainword(load32(p) * 0x100000001ULL) && plainword(load32(p + n - 4) * 0x100000001ULL);
  for (char c : name) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x80 || c == '"' || c == '\\') return false;
  }
  return true;
}

// The JSON form, one dependency per line.
class jsonout {
 public:
  jsonout(const explanation& ex, textout& out) : ex_(ex), out_(out) {}

  void head() {
    const flatinput& in = ex_.input();
    out_.put("{\"schemas\": [");
    for (std::size_t r = 0; r < in.nschemas; ++r) {
      if (r > 0) out_.put(", ");
      names(in.schema(r));
    }
    out_.put("],");
    out_.put(kLineEnd);
    out_.put(" \"dependencies\": [");
  }

  void dependency(std::size_t d) {
    const flatinput& in = ex_.input();
    out_.put(d > 0 ? "," : "");
    out_.put(kLineEnd);
    out_.put("  {\"left\": ");
    names(in.left(d));
    field("right", in.right(d));
    reason(d);
    out_.put("}");
  }

  void tail() {
    out_.put("],");
    out_.put(kLineEnd);
    out_.put(" \"verdict\": \"");
    out_.put(verdictline(ex_.preserving()));
    out_.put("\"}");
    out_.put(kLineEnd);
  }

 private:
  void name(u32 id) {
    std::string_view text = ex_.name(id);
    if (plainjson(text)) {
      out_.putquoted(text);
      return;
    }
    scratch_.clear();
    appendjsonstring(scratch_, text);
    out_.put(scratch_);
  }

  void names(idlist ids) {
    out_.put("[");
    if (ids.size() < kLongList) {
      namelist(ids);
    } else {
      putinparts(out_, ids,
                 [&](textout& part, idlist names) { jsonout(ex_, part).namelist(names); });
    }
    out_.put("]");
  }

  // The names joined by commas.
  void namelist(idlist ids) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
      prefetchahead(ex_, ids, i);
      if (i > 0) out_.put(",");
      name(ids[i]);
    }
  }

  void field(std::string_view key, idlist ids) {
    out_.put(", \"");
    out_.put(key);
    out_.put("\": ");
    names(ids);
  }

  void reason(std::size_t d) {
    static constexpr std::string_view kStatus[] = {"trivial", "inside", "derived", "lost"};
    out_.put(", \"status\": \"");
    out_.put(kStatus[static_cast<std::size_t>(ex_.status(d))]);
    out_.put("\"");
    switch (ex_.status(d)) {
      case depstatus::trivial:
        break;
      case depstatus::inside:
        out_.put(", \"schema\": ");
        putnumber(out_, ex_.schema(d));
        break;
      case depstatus::derived:
        out_.put(", \"steps\": [");
        for (std::size_t k = 0; k < ex_.nsteps(d); ++k) {
          prefetchsteps(ex_, d, k);
          derivstep s = ex_.step(d, k);
          const bool schema = s.by == derivstep::kind::schema;
          if (k > 0) out_.put(", ");
          out_.put(schema ? "{\"schema\": " : "{\"dependency\": ");
          putnumber(out_, s.source);
          out_.put(", \"adds\": ");
          names(s.adds);
          out_.put("}");
        }
        out_.put("]");
        break;
      case depstatus::lost:
        field("reached", ex_.reached(d));
        field("missing", ex_.missing(d));
        field("repair", ex_.repair(d));
        break;
    }
  }

  const explanation& ex_;
  textout& out_;
  std::string scratch_;
};

// Asks ahead for the names of dependency `d` with prefetchplaces or prefetchbytes.
void prefetchdependency(const explanation& ex, std::size_t d,
                        void (*prefetchset)(const explanation&, idlist)) {
  for (idlist ids : {ex.input().left(d), ex.input().right(d)}) prefetchset(ex, ids);
  if (ex.status(d) != depstatus::derived) return;
  for (std::size_t k = 0; k < std::min(ex.nsteps(d), kAhead); ++k)
    prefetchset(ex, ex.step(d, k).adds);
}

void texthead(const explanation& ex, textout& out) {
  const flatinput& in = ex.input();
  for (std::size_t r = 0; r < in.nschemas; ++r) {
    if (r + kAhead < in.nschemas) prefetchplaces(ex, in.schema(r + kAhead));
    if (r + kAhead / 2 < in.nschemas) prefetchbytes(ex, in.schema(r + kAhead / 2));
    out.put("sub-schema ");
    putnumber(out, r + 1);
    out.put(": ");
    putbraced(ex, out, in.schema(r));
    out.put(kLineEnd);
  }
  out.put(kLineEnd);
}

void textdependency(const explanation& ex, textout& out, std::size_t d) {
  putset(ex, out, ex.input().left(d));
  out.put("->");
  putset(ex, out, ex.input().right(d));
  out.put(kLineEnd);
  textreason(ex, out, d);
}

void texttail(const explanation& ex, textout& out) {
  out.put(kLineEnd);
  out.put(verdictline(ex.preserving()));
  out.put(kLineEnd);
}

// The steps and lost list members of dependency d.
std::size_t weight(const explanation& ex, std::size_t d) {
  if (ex.status(d) == depstatus::derived) return ex.nsteps(d);
  if (ex.status(d) == depstatus::lost)
    return ex.reached(d).size() + ex.missing(d).size() + ex.repair(d).size();
  return 0;
}

}  // namespace

void explainwriter::head(const explanation& ex) {
  textout out(out_);
  if (form_ == explainform::json) {
    jsonout(ex, out).head();
  } else {
    texthead(ex, out);
  }
  out.flush();
}

void explainwriter::dependencies(const explanation& ex, std::size_t from, std::size_t to) {
  // A dependency of kHeavy steps and list members or more, as a derivation
  // around a ring of sub-schemas, is written straight out, and a stretch
  // ends before its steps and members reach kPartedMost, so that no part
  // holds the text of many of them.
  std::size_t start = from, held = 0;
  for (std::size_t d = from; d < to; ++d) {
    const std::size_t w = weight(ex, d);
    if (w >= kHeavy) {
      stretch(ex, start, d);
      dependencies(ex, d, d + 1, out_);
      start = d + 1;
      held = 0;
      continue;
    }
    if (held + w >= kPartedMost) {
      stretch(ex, start, d);
      start = d;
      held = 0;
    }
    held += w;
  }
  stretch(ex, start, to);
}

void explainwriter::stretch(const explanation& ex, std::size_t from, std::size_t to) {
  const std::size_t parts = to - from < kPartFrom ? 1 : partsfor(kParts);
  auto cut = [&](std::size_t k) { return from + partstart(to - from, parts, k); };
  writeinparts(parts, texts_, out_, "", [&](std::size_t k, reportsink& sink) {
    dependencies(ex, cut(k), cut(k + 1), sink);
  });
}

void explainwriter::dependencies(const explanation& ex, std::size_t from, std::size_t to,
                                 reportsink& sink) const {
  textout out(sink);
  jsonout json(ex, out);
  for (std::size_t d = from; d < to; ++d) {
    if (d + kAhead < to) prefetchdependency(ex, d + kAhead, prefetchplaces);
    if (d + kAhead / 2 < to) prefetchdependency(ex, d + kAhead / 2, prefetchbytes);
    if (form_ == explainform::json) {
      json.dependency(d);
    } else {
      textdependency(ex, out, d);
    }
  }
  out.flush();
}

void explainwriter::tail(const explanation& ex) {
  textout out(out_);
  if (form_ == explainform::json) {
    jsonout(ex, out).tail();
  } else {
    texttail(ex, out);
  }
  out.flush();
}

void explainwriter::write(const explanation& ex) {
  head(ex);
  dependencies(ex, 0, ex.ndeps());
  tail(ex);
}

void writetext(const explanation& ex, reportsink& out) {
  explainwriter(explainform::text, out).write(ex);
}

void writejson(const explanation& ex, reportsink& out) {
  explainwriter(explainform::json, out).write(ex);
}

namespace {

// The length of the valid UTF-8 sequence at the start of `s`, or 0. Overlong
// forms, surrogates and code points past U+10FFFF are not valid.
std::size_t utf8length(std::string_view s) {
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  auto cont = [&](std::size_t i, unsigned lo, unsigned hi) {
    return i < s.size() && at(i) >= lo && at(i) <= hi;
  };
  const unsigned b = at(0);
  if (b < 0x80) return 1;
  if (b >= 0xc2 && b <= 0xdf) return cont(1, 0x80, 0xbf) ? 2 : 0;
  if (b >= 0xe0 && b <= 0xef) {
    unsigned lo = b == 0xe0 ? 0xa0 : 0x80, hi = b == 0xed ? 0x9f : 0xbf;
    return cont(1, lo, hi) && cont(2, 0x80, 0xbf) ? 3 : 0;
  }
  if (b >= 0xf0 && b <= 0xf4) {
    unsigned lo = b == 0xf0 ? 0x90 : 0x80, hi = b == 0xf4 ? 0x8f : 0xbf;
    return cont(1, lo, hi) && cont(2, 0x80, 0xbf) && cont(3, 0x80, 0xbf) ? 4 : 0;
  }
  return 0;
}

}  // namespace

void appendjsonstring(std::string& out, std::string_view name) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < name.size();) {
    const auto b = static_cast<unsigned char>(name[i]);
    const std::size_t n = utf8length(name.substr(i));
    if (n == 0) {
      out += "\\udc";
      out += kHex[b >> 4];
      out += kHex[b & 15];
      ++i;
      continue;
    }
    if (n > 1) {
      out.append(name.substr(i, n));
    } else if (b == '"' || b == '\\') {
      out += '\\';
      out += static_cast<char>(b);
    } else if (b == '\n') {
      out += "\\n";
    } else if (b == '\r') {
      out += "\\r";
    } else if (b == '\t') {
      out += "\\t";
    } else if (b < 0x20) {
      out += "\\u00";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += static_cast<char>(b);
    }
    i += n;
  }
  out += '"';
}
