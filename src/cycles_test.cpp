#include "cycles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using u32 = std::uint32_t;

// Sub-schemas "abc" and dependencies "ab->c" over the attributes a, b, c, ...
// named by letters.
flatinput letters(const std::vector<std::string>& schemas, const std::vector<std::string>& deps) {
  flatinput in;
  auto add = [&](const std::string& set) {
    for (char c : set) {
      in.ids.push_back(static_cast<u32>(c - 'a'));
      in.nattrs = std::max(in.nattrs, static_cast<u32>(c - 'a' + 1));
    }
    in.closeset();
  };
  for (const std::string& r : schemas) add(r);
  in.nschemas = static_cast<u32>(schemas.size());
  for (const std::string& d : deps) {
    const std::size_t arrow = d.find("->");
    add(d.substr(0, arrow));
    add(d.substr(arrow + 2));
  }
  return in;
}

TEST(Cycles, VerifiesWhatTheClassOfALeftMemberHolds) {
  struct row {
    std::vector<std::string> schemas, deps;
    std::string flags;  // per dependency: v verified, x dropped, o open
    std::string after;  // the flags afterwards
    std::size_t open;
  };
  const row rows[] = {
      // A ring closed by the open dependency itself, walked backwards.
      {{"ab", "bc", "cd"}, {"a->b", "b->c", "c->d", "d->a"}, "vvvo", "vvvv", 0},
      // A left set of two needs one member whose class holds the rest.
      {{"ab", "bc"}, {"a->b", "b->c", "c->a", "cd->ab"}, "vvoo", "vvvv", 0},
      // A step of the cycle in no sub-schema splits the classes there.
      {{"ab", "cd"}, {"a->b", "b->c", "c->d", "d->a"}, "vovo", "vovo", 2},
      // Dependencies in one direction only join nothing.
      {{"ab", "cb"}, {"a->b", "c->b", "a->c"}, "vvo", "vvo", 1},
      // A dropped dependency is no edge; a left set of five is not looked at.
      {{"ab", "bc"}, {"a->b", "b->c", "c->a", "a->c", "bcdef->a"}, "vvxoo", "vvxoo", 2},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.deps.back());
    const flatinput in = letters(r.schemas, r.deps);
    std::vector<std::uint8_t> dropped, verified;
    for (char f : r.flags) {
      dropped.push_back(f == 'x');
      verified.push_back(f == 'v');
    }
    EXPECT_EQ(verifybycycles(in, dropped, verified), r.open);
    std::string after;
    for (std::size_t d = 0; d < r.flags.size(); ++d)
      after += dropped[d] ? 'x' : verified[d] ? 'v' : 'o';
    EXPECT_EQ(after, r.after);
  }
}

}  // namespace
