// The two forms of an explanation: text for people and JSON for programs.
#ifndef DEPKEEPER_EXPLAINWRITE_H_
#define DEPKEEPER_EXPLAINWRITE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "blocktext.h"
#include "explain.h"
#include "reportsink.h"

enum class explainform : std::uint8_t { text, json };

// Writes an explanation in one of the forms below piece by piece, so that the
// runs of dependencies explain() hands out can be written as they come: the
// head once the input is read, each run of dependencies in order, the tail
// (with the verdict) once all are explained.
class explainwriter {
 public:
  explainwriter(explainform form, reportsink& out) : form_(form), out_(out) {}

  void head(const explanation& ex);
  // A long run is made in stretches of parts on threads of their own, and
  // written in order.
  void dependencies(const explanation& ex, std::size_t from, std::size_t to);
  void tail(const explanation& ex);
  // All three, for a whole explanation.
  void write(const explanation& ex);

 private:
  void dependencies(const explanation& ex, std::size_t from, std::size_t to,
                    reportsink& sink) const;
  // Dependencies [from, to), in at most kParts parts when there are
  // kPartFrom or more.
  void stretch(const explanation& ex, std::size_t from, std::size_t to);
  static constexpr std::size_t kPartFrom = 2048, kParts = 8;
  // A stretch holds fewer steps and lost list members than kPartedMost, each
  // of its dependencies fewer than kHeavy.
  static constexpr std::size_t kPartedMost = std::size_t{1} << 17;
  static constexpr std::size_t kHeavy = std::size_t{1} << 15;

  explainform form_;
  reportsink& out_;
  std::vector<blocktext> texts_;  // the parts of a run but the first
};

// The text form: each sub-schema as "sub-schema K: {names}", an empty line,
// then per dependency the line the report writes for it and its reason on
// indented lines, an empty line and the verdict line. Positions count from 1.
// Names are written byte for byte, as in the report.
void writetext(const explanation& ex, reportsink& out);

// The JSON form: one object with "schemas", "dependencies" (one object per
// line, in input order) and "verdict"; positions count from 0. Every line
// ends with the platform's line end.
void writejson(const explanation& ex, reportsink& out);

// A name as a JSON string, quotes included. Valid UTF-8 is kept as it is, the
// quote, the backslash and control characters are escaped, and every byte
// that is not part of valid UTF-8 becomes \udcXX, XX its value in lower-case
// hex (always 80 to ff), so that each string maps back to its exact bytes.
void appendjsonstring(std::string& out, std::string_view name);

#endif  // DEPKEEPER_EXPLAINWRITE_H_
