#include "closure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using u32 = std::uint32_t;
using idlist = std::vector<u32>;

struct dep {
  idlist left, right;
};

flatinput flat(u32 nattrs, const std::vector<dep>& deps) {
  flatinput in;
  in.nattrs = nattrs;
  for (const dep& d : deps) {
    in.ids.insert(in.ids.end(), d.left.begin(), d.left.end());
    in.closeset();
    in.ids.insert(in.ids.end(), d.right.begin(), d.right.end());
    in.closeset();
  }
  return in;
}

// Pass after pass over the whole list until nothing more fires.
idlist passes(u32 nattrs, const std::vector<dep>& deps, const idlist& from) {
  std::vector<bool> in(nattrs, false);
  for (u32 a : from) in[a] = true;
  for (bool grew = true; grew;) {
    grew = false;
    for (const dep& d : deps) {
      if (!std::all_of(d.left.begin(), d.left.end(), [&](u32 a) { return in[a]; })) continue;
      for (u32 b : d.right) grew |= !in[b] && (in[b] = true);
    }
  }
  idlist out;
  for (u32 a = 0; a < nattrs; ++a)
    if (in[a]) out.push_back(a);
  return out;
}

idlist closed(fclosure& fc, const idlist& from) {
  fc.close(from, [](u32) { return false; });
  idlist out = fc.elist();
  out.insert(out.end(), fc.reached().begin(), fc.reached().end());
  std::sort(out.begin(), out.end());
  return out;
}

// k distinct ids drawn from [lo, hi).
idlist draw(std::mt19937& rng, u32 lo, u32 hi, u32 k) {
  idlist out;
  while (out.size() < k) {
    const u32 a = std::uniform_int_distribution<u32>(lo, hi - 1)(rng);
    if (std::find(out.begin(), out.end(), a) == out.end()) out.push_back(a);
  }
  return out;
}

}  // namespace

// Attributes 0, 1 and 2 lie in the left sets of most of 200 dependencies, so
// they are hubs, whose lists a closure reads only for the dependencies of
// hubs alone: left sets of one hub, of hubs only, of hubs and others (which
// wait for a hub they lack, then another), sometimes with an empty left set
// so that hubs can lie in E. Every closure equals the one found pass by pass.
TEST(FlatClosure, HubsKeepTheClosure) {
  constexpr u32 kAttrs = 24;
  std::mt19937 rng(5);
  int withe = 0;
  for (int round = 0; round < 300; ++round) {
    std::vector<dep> deps;
    for (int i = 0; i < 200; ++i) {
      const int kind = std::uniform_int_distribution<int>(0, 9)(rng);
      dep d;
      if (kind == 0) {
        d.left = draw(rng, 0, 3, 1 + i % 3);  // hubs only
      } else if (kind <= 6) {
        d.left = draw(rng, 0, 3, 1 + i % 2);
        for (u32 a : draw(rng, 3, kAttrs, 1 + i % 3)) d.left.push_back(a);
      } else {
        d.left = draw(rng, 3, kAttrs, 1 + i % 2);
      }
      std::shuffle(d.left.begin(), d.left.end(), rng);
      d.right = draw(rng, 0, kAttrs, 1 + i % 2);
      deps.push_back(d);
    }
    if (round % 10 == 0) {
      deps.push_back({{}, {0}});
      ++withe;
    }
    const flatinput in = flat(kAttrs, deps);
    fclosure fc(in);
    for (int k = 0; k < 20; ++k) {
      const idlist from = draw(rng, 0, kAttrs, static_cast<u32>(k % 5));
      SCOPED_TRACE(testing::Message() << "round " << round << " start " << k);
      ASSERT_EQ(closed(fc, from), passes(kAttrs, deps, from));
    }
  }
  EXPECT_GT(withe, 10);
}

// A left set of a hub and more than a byte can count of other members; the
// hub joins before them, after them (through 300), or from what they give.
TEST(FlatClosure, HubWithAWideLeftSet) {
  constexpr u32 kAttrs = 400;
  std::vector<dep> deps;
  for (u32 i = 0; i < 70; ++i) deps.push_back({{0, 300 + i}, {300 + i + 1}});
  dep wide{{0}, {399}};
  for (u32 a = 1; a <= 150; ++a) wide.left.push_back(a);
  deps.push_back(wide);
  deps.push_back({{399}, {0}});
  deps.push_back({{300}, {0}});
  const flatinput in = flat(kAttrs, deps);
  fclosure fc(in);
  idlist members(wide.left.begin() + 1, wide.left.end()), later = members;
  later.push_back(300);
  for (const idlist& from : {members, wide.left, later, idlist{399}}) {
    SCOPED_TRACE(from.size());
    EXPECT_EQ(closed(fc, from), passes(kAttrs, deps, from));
  }
}

// A closure stopped as soon as x joins never reads the hub's list: the
// dependency of the hub and the rarer member fires when that member is
// walked, the hub being present already.
TEST(FlatClosure, StopsBeforeReadingAHubsList) {
  constexpr u32 kHub = 0, kX = 1;
  std::vector<dep> deps;
  for (u32 i = 0; i < 200; ++i) deps.push_back({{kHub, 10 + i}, {10 + i + 1}});
  deps.push_back({{kHub, 5}, {kX}});
  const flatinput in = flat(300, deps);
  fclosure fc(in);
  const std::size_t before = fc.work();
  const idlist from = {kHub, 5};
  fc.close(from, [&](u32 b) { return b == kX; });
  EXPECT_EQ(fc.reached().back(), kX);
  EXPECT_LT(fc.work() - before, 10u);
}
