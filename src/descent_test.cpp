#include "descent.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "flatinput_testing.h"

namespace {

using u32 = std::uint32_t;

TEST(Descent, VerifiesWhatLiesBelowALeftMemberOrClosesACycle) {
  struct row {
    u32 nattrs;
    std::vector<std::string> deps;
    std::string flags;  // per dependency: v verified, x dropped, o open
    std::string after;  // the flags afterwards
    std::size_t open;
  };
  const row rows[] = {
      // A chain whose ids run against it: the walk starts where no edge
      // enters, not at the lowest id.
      {3, {"b->a", "c->b", "c->a"}, "vvo", "vvv", 0},
      {5, {"a->bc", "c->d", "d->e", "a->e", "b->e"}, "vvvoo", "vvvvo", 1},
      // A member of the right set in the left set needs no descent; a left
      // set of two or more needs one member above each other member.
      {3, {"b->c", "ab->ac", "ab->c"}, "voo", "vvv", 0},
      // Only verified dependencies of one left member are edges.
      {3, {"ab->c", "a->c", "c->b"}, "vox", "vox", 1},
      // Sources that share a descendant reach it through an edge of their
      // own; two edges outside the walk's tree are left to the search.
      {5, {"a->c", "b->c", "c->d", "b->d"}, "vvvo", "vvvv", 0},
      {5, {"a->c", "b->e", "e->c", "c->d", "b->d"}, "vvvvo", "vvvvo", 1},
      // A dependency of one left member that closes a cycle through the
      // walk's tree; with two left members it closes none.
      {3, {"a->b", "b->c", "c->a"}, "vvo", "vvv", 0},
      {4, {"a->b", "b->c", "cd->a", "c->ad"}, "vvoo", "vvoo", 2},
      // An empty left set and a left set of five are not looked at.
      {6, {"a->f", "->f", "abcde->f"}, "voo", "voo", 2},
      // Dropped dependencies stay as they are.
      {2, {"a->b", "a->b"}, "vx", "vx", 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.deps.back());
    const flatinput in = letters(r.nattrs, r.deps);
    std::vector<std::uint8_t> dropped, verified;
    for (char f : r.flags) {
      dropped.push_back(f == 'x');
      verified.push_back(f == 'v');
    }
    EXPECT_EQ(verifybydescent(in, dropped, verified), r.open);
    std::string after;
    for (std::size_t d = 0; d < r.flags.size(); ++d)
      after += dropped[d] ? 'x' : verified[d] ? 'v' : 'o';
    EXPECT_EQ(after, r.after);
  }
}

}  // namespace
