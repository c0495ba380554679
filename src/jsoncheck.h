// A strict JSON reader for tests: is a text valid JSON, and what do its strings hold.
#ifndef DEPKEEPER_JSONCHECK_H_
#define DEPKEEPER_JSONCHECK_H_

#include <string>
#include <string_view>
#include <vector>

// True when `text` is one valid JSON value, in UTF-8, with nothing but
// whitespace around it. Appends to `strings`, when given, the bytes of every
// string in order, keys included: escapes decoded, \udc80 to \udcff as the
// single byte 80 to ff, any other code point in UTF-8.
bool parsejson(std::string_view text, std::vector<std::string>* strings = nullptr);

// `text` without the whitespace outside strings.
std::string jsoncompact(std::string_view text);

#endif  // DEPKEEPER_JSONCHECK_H_
