// Small inputs over dense ids written as letters, for the engine's tests.
#ifndef DEPKEEPER_FLATINPUT_TESTING_H_
#define DEPKEEPER_FLATINPUT_TESTING_H_

#include <cstdint>
#include <string>
#include <vector>

#include "flatinput.h"

// Dependencies "ab->c" over the attributes a, b, c, ... named by letters, and
// no sub-schemas.
inline flatinput letters(std::uint32_t nattrs, const std::vector<std::string>& deps) {
  flatinput in;
  in.nattrs = nattrs;
  for (const std::string& d : deps) {
    const std::size_t arrow = d.find("->");
    for (const std::string& side : {d.substr(0, arrow), d.substr(arrow + 2)}) {
      for (char c : side) in.ids.push_back(static_cast<std::uint32_t>(c - 'a'));
      in.closeset();
    }
  }
  return in;
}

#endif  // DEPKEEPER_FLATINPUT_TESTING_H_
