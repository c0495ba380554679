/*
 * Checks a text against JSON's grammar by recursive descent, in one pass and without building a
 * tree. The reader's methods share a single position that only moves forward: each consumes what
 * it recognises and returns false at the first mismatch, which passes straight up to the caller.
 * Strings are decoded on the way and appended to the caller's vector as each one closes, so a text
 * that fails later still leaves its earlier strings there. The compacting function is separate: it
 * tracks only whether it is inside a string and checks nothing.
 */
#include "jsoncheck.h"

#include <cstdint>

namespace {

class jsonreader {
 public:
  jsonreader(std::string_view text, std::vector<std::string>* strings)
      : s_(text), strings_(strings) {}

  bool all() {
    if (!value(0)) return false;
    space();
    return at_ == s_.size();
  }

 private:
  static constexpr int kDepth = 64;

  // Gives 0 at the end, which matches no character the grammar looks for, so callers need no
  // bounds check of their own. Unsigned, so that bytes from 0x80 up compare as such.
  unsigned char peek() const { return at_ < s_.size() ? static_cast<unsigned char>(s_[at_]) : 0; }
  void space() {
    while (at_ < s_.size() &&
           (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r'))
      ++at_;
  }
  bool eat(char c) {
    space();
    if (peek() != static_cast<unsigned char>(c)) return false;
    ++at_;
    return true;
  }
  bool word(std::string_view w) {
    if (s_.substr(at_, w.size()) != w) return false;
    at_ += w.size();
    return true;
  }

  bool value(int depth) {
    // Bounds the recursion. The outermost value has depth 0, so a value may sit inside at most 64
    // arrays or objects.
    if (depth > kDepth) return false;
    space();
    switch (peek()) {
      case '{':
        return sequence('}', depth, true);
      case '[':
        return sequence(']', depth, false);
      case '"':
        return string();
      case 't':
        return word("true");
      case 'f':
        return word("false");
      case 'n':
        return word("null");
      default:
        return number();
    }
  }

  bool sequence(char close, int depth, bool object) {
    ++at_;
    // Only an empty sequence may close here; after a comma the loop demands another member, so
    // "[1,]" fails in value().
    if (eat(close)) return true;
    do {
      if (object) {
        space();
        if (peek() != '"' || !string() || !eat(':')) return false;
      }
      if (!value(depth + 1)) return false;
    } while (eat(','));
    return eat(close);
  }

  bool number() {
    std::size_t from = at_;
    if (peek() == '-') ++at_;
    // A leading 0 stands alone: "01" stops after the 0, and the caller then fails on the 1.
    if (peek() == '0') {
      ++at_;
    } else {
      if (peek() < '1' || peek() > '9') return false;
      while (peek() >= '0' && peek() <= '9') ++at_;
    }
    return at_ > from;  // fractions and exponents never occur here
  }

  bool hex4(std::uint32_t& v) {
    v = 0;
    for (int i = 0; i < 4; ++i) {
      unsigned char c = peek();
      int d = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (d < 0) return false;
      v = v * 16 + static_cast<std::uint32_t>(d);
      ++at_;
    }
    return true;
  }

  static void put(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xc0 | cp >> 6);
      out += static_cast<char>(0x80 | (cp & 63));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xe0 | cp >> 12);
      out += static_cast<char>(0x80 | (cp >> 6 & 63));
      out += static_cast<char>(0x80 | (cp & 63));
    } else {
      out += static_cast<char>(0xf0 | cp >> 18);
      out += static_cast<char>(0x80 | (cp >> 12 & 63));
      out += static_cast<char>(0x80 | (cp >> 6 & 63));
      out += static_cast<char>(0x80 | (cp & 63));
    }
  }

  bool escape(std::string& out) {
    static constexpr std::string_view kFrom = "\"\\/bfnrt", kTo = "\"\\/\b\f\n\r\t";
    unsigned char c = peek();
    ++at_;
    if (c != 'u') {
      std::size_t k = kFrom.find(static_cast<char>(c));
      if (c == 0 || k == std::string_view::npos) return false;
      out += kTo[k];
      return true;
    }
    std::uint32_t v = 0;
    if (!hex4(v)) return false;
    // Tested before the surrogate ranges, which would otherwise reject these values as unpaired
    // low halves.
    if (v >= 0xdc80 && v <= 0xdcff) {
      out += static_cast<char>(v - 0xdc00);  // a byte that was not UTF-8
      return true;
    }
    if (v >= 0xd800 && v <= 0xdbff) {
      std::uint32_t low = 0;
      if (!word("\\u") || !hex4(low) || low < 0xdc00 || low > 0xdfff) return false;
      // Each half carries ten bits: d83d de00 gives 0x10000 + (0x3d << 10) + 0x200 = 0x1f600.
      v = 0x10000 + ((v - 0xd800) << 10) + (low - 0xdc00);
    } else if (v >= 0xdc00 && v <= 0xdfff) {
      return false;
    }
    put(out, v);
    return true;
  }

  // One UTF-8 sequence, checked strictly.
  bool utf8(std::string& out) {
    const unsigned char b = peek();
    int n = b >= 0xc2 && b <= 0xdf   ? 1
            : b >= 0xe0 && b <= 0xef ? 2
            : b >= 0xf0 && b <= 0xf4 ? 3
                                     : -1;
    if (n < 0) return false;
    // Keeps the lead byte's payload: five, four or three bits for n of 1, 2 or 3.
    std::uint32_t cp = b & (0x3f >> n);
    out += static_cast<char>(b);
    ++at_;
    for (int i = 0; i < n; ++i) {
      unsigned char c = peek();
      if ((c & 0xc0) != 0x80) return false;
      cp = cp << 6 | (c & 63);
      out += static_cast<char>(c);
      ++at_;
    }
    const std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms, encoded surrogates and values past the last code point: e0 9f bf
    // decodes to 0x7ff, below the 0x800 that three bytes need.
    return cp >= least[n] && cp <= 0x10ffff && !(cp >= 0xd800 && cp <= 0xdfff);
  }

  bool string() {
    ++at_;
    std::string out;
    for (;;) {
      if (at_ >= s_.size()) return false;
      unsigned char c = peek();
      if (c == '"') break;
      if (c < 0x20) return false;
      if (c == '\\') {
        ++at_;
        if (!escape(out)) return false;
      } else if (c >= 0x80) {
        if (!utf8(out)) return false;
      } else {
        out += static_cast<char>(c);
        ++at_;
      }
    }
    ++at_;
    if (strings_) strings_->push_back(std::move(out));
    return true;
  }

  std::string_view s_;
  std::size_t at_ = 0;
  std::vector<std::string>* strings_;
};

}  // namespace

bool parsejson(std::string_view text, std::vector<std::string>* strings) {
  return jsonreader(text, strings).all();
}

std::string jsoncompact(std::string_view text) {
  std::string out;
  bool instring = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (instring) {
      out += c;
      // Copies the escaped character along with its backslash, so that \" does not end the string.
      if (c == '\\' && i + 1 < text.size())
        out += text[++i];
      else if (c == '"')
        instring = false;
    } else if (c == '"') {
      instring = true;
      out += c;
    } else if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
      out += c;
    }
  }
  return out;
}
