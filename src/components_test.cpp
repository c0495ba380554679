#include "components.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "flatinput_testing.h"

namespace {

using u32 = std::uint32_t;

TEST(Components, WalkListsComponentsSinksFirstEachAlongItsEdges) {
  struct row {
    u32 nattrs;
    std::vector<std::string> deps;
    std::string order;  // the attributes as walkcomponents lists them
    std::string of;     // the component of a, b, c, ...
  };
  const row rows[] = {
      // A cycle whose ids are not in its order is listed along it.
      {4, {"d->a", "a->c", "c->b", "b->d"}, "acbd", "0000"},
      {3, {"a->b", "b->c"}, "cba", "210"},
      // A left set of two is no edge, but for the members of closure(∅).
      {3, {"ab->c"}, "abc", "012"},
      {3, {"->c", "ac->b", "b->a"}, "abc", "001"},
      // A sink reached from a cycle comes before it.
      {3, {"a->b", "b->a", "b->c"}, "cab", "110"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.order);
    const flatinput in = letters(r.nattrs, r.deps);
    const fclosure fc(in);
    const walkedcomponents walked = walkcomponents(in, fc);
    std::string order, of;
    for (u32 a : walked.order) order += static_cast<char>('a' + a);
    for (u32 a = 0; a < r.nattrs; ++a) of += static_cast<char>('0' + walked.comps.of[a]);
    EXPECT_EQ(order, r.order);
    EXPECT_EQ(of, r.of);
    const componentmap plain = components(in, fc);
    for (u32 a = 0; a < r.nattrs; ++a) EXPECT_EQ(plain.of[a], walked.comps.of[a]);
  }
}

}  // namespace
