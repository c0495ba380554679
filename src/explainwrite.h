// The two forms of an explanation: text for people and JSON for programs.
#ifndef DEPKEEPER_EXPLAINWRITE_H_
#define DEPKEEPER_EXPLAINWRITE_H_

#include <string>
#include <string_view>

#include "explain.h"
#include "reportsink.h"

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
