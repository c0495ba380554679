#include "zsearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "closure.h"
#include "depsets.h"
#include "flatreader.h"

namespace {

// `prefix` followed by `rest`, a number or a name: built by appending, as
// GCC 12 misreads a literal before a temporary string as an overlapping copy
// (-Wrestrict).
std::string named(const char* prefix, int rest) {
  std::string out = prefix;
  out += std::to_string(rest);
  return out;
}
std::string named(const char* prefix, const std::string& rest) {
  std::string out = prefix;
  out += rest;
  return out;
}

using u32 = std::uint32_t;

// Whether the sub-schemas of `in` derive dependency d: Z grows from its left
// set by closure(Z ∩ R) ∩ R, sub-schema after sub-schema, until a whole pass
// adds nothing.
bool derivable(const flatinput& in, u32 d) {
  std::vector<bool> z(in.nattrs, false);
  for (u32 a : in.left(d)) z[a] = true;
  std::map<std::vector<u32>, std::vector<bool>> closures;
  for (bool grew = true; grew;) {
    grew = false;
    for (u32 r = 0; r < in.nschemas; ++r) {
      std::vector<u32> start;
      for (u32 a : in.schema(r))
        if (z[a]) start.push_back(a);
      std::sort(start.begin(), start.end());
      auto [it, fresh] = closures.try_emplace(start, in.nattrs, false);
      if (fresh)
        for (u32 b : flatclosure(in, start)) it->second[b] = true;
      for (u32 a : in.schema(r))
        if (!z[a] && it->second[a]) z[a] = grew = true;
    }
  }
  auto right = in.right(d);
  return std::all_of(right.begin(), right.end(), [&](u32 b) { return z[b]; });
}

// The input of these sub-schemas and dependencies, each block shuffled.
std::string shuffled(std::vector<std::string> schemas, std::vector<std::string> deps,
                     std::mt19937& rng) {
  std::shuffle(schemas.begin(), schemas.end(), rng);
  std::shuffle(deps.begin(), deps.end(), rng);
  std::string text;
  for (const std::string& r : schemas) text += r + "\n";
  text += "\n";
  for (const std::string& d : deps) text += d + "\n";
  return text;
}

// Hubs h0, h1, ... each in 33 or more sub-schemas {hj, xj_i}, so that much
// follows from each at once, joined by a chain of sub-schemas {hj, hj+1}
// with a dependency along it, one way or the other or missing; each hub
// gives a few yj_k of its own in a sub-schema {hj, yj_k}. Then random
// sub-schemas and dependencies among the yj_k, a small pool of names and the
// hubs, whose steps need what two hubs give, or a hub and a name outside
// what it gives; and sources that reach one hub or two, each wanting
// something of its own. In shuffled order.
std::string hubchaininput(std::mt19937& rng) {
  auto pick = [&](int k) { return std::uniform_int_distribution<int>(0, k - 1)(rng); };
  auto hub = [](int j) { return named("h", j); };
  auto gift = [](int j, int k) { return named("y", j) + "_" + std::to_string(k); };
  const int hubs = 2 + pick(4);
  auto any = [&] {
    const int kind = pick(4);
    if (kind == 0) return hub(pick(hubs));
    if (kind == 1) return named("p", pick(6));
    return gift(pick(hubs), pick(3));
  };
  std::vector<std::string> schemas, deps;
  for (int j = 0; j < hubs; ++j) {
    for (int i = 0, n = 33 + pick(8); i < n; ++i)
      schemas.push_back(hub(j) + ",x" + std::to_string(j) + "_" + std::to_string(i));
    for (int k = 0; k < 3; ++k) {
      schemas.push_back(hub(j) + "," + gift(j, k));
      if (pick(4) != 0) deps.push_back(hub(j) + "->" + gift(j, k));
    }
  }
  for (int j = 0; j + 1 < hubs; ++j) {
    if (pick(5) == 0) continue;
    schemas.push_back(hub(j) + "," + hub(j + 1));
    deps.push_back(pick(4) == 0 ? hub(j + 1) + "->" + hub(j) : hub(j) + "->" + hub(j + 1));
  }
  for (int i = 0; i < 10; ++i)
    schemas.push_back(any() + "," + any() + (pick(2) ? named(",", any()) : ""));
  for (int i = 0; i < 12; ++i)
    deps.push_back(any() + (pick(3) ? named(",", any()) : "") + "->" + any());
  for (int i = 0; i < 8; ++i) {
    const std::string s = named("s", i);
    for (int n = 1 + pick(2); n > 0; --n) {
      const std::string h = hub(pick(hubs));
      schemas.push_back(s + "," + h);
      deps.push_back(s + "->" + h);
    }
    deps.push_back(s + (pick(2) ? named(",", any()) : "") + "->" + any());
  }
  return shuffled(schemas, deps, rng);
}

// Searches every dependency of `text` twice, in rounds of budgets as the
// engine does, so that whole Z's of the hubs are kept for the later
// searches, which take them in at once and skip their sub-schemas; each
// settled search must agree with the sub-schema passes. Counts the results.
// Announced searches (zsearch::expect) keep the whole Z of left sets met
// twice too, which may then settle a search before its walk. With `inside`,
// the dependencies inside one sub-schema are verified at the start, as the
// engine does, so that attributes on a cycle of them share one whole Z.
// Without announcements, each step's first try without the closure of Z
// stops at once, so that every step that needs more than its start member
// gives computes that closure, and some have added part of what they find.
void expectsearches(const std::string& text, int& preserved, int& lost, bool inside = false) {
  const flatinput in = parseflat(text);
  std::vector<bool> want(in.ndeps());
  for (u32 d = 0; d < in.ndeps(); ++d) want[d] = derivable(in, d);
  std::vector<std::uint8_t> start(in.ndeps(), 0);
  const keyedlists byschema = schemasbyattribute(in);
  for (u32 d = 0; d < in.ndeps() && inside; ++d)
    for (u32 r = 0; r < in.nschemas; ++r) start[d] = start[d] || depinschema(in, byschema, d, r);
  for (std::size_t first : {std::size_t{1}, std::size_t{30}})
    for (bool announce : {false, true}) {
      zsearch search(in, start, announce ? zsearch::kSoon : 1);
      std::vector<bool> verified(start.begin(), start.end());
      pagesvector<u32> order = search.takeopen();
      if (announce)
        for (u32 d : order) search.expect(d);
      for (int pass = 0; pass < 2; ++pass) {
        std::vector<u32> open(order.begin(), order.end());
        for (std::size_t budget = first; !open.empty(); budget *= 4) {
          std::size_t later = 0;
          for (u32 d : open) {
            const searchresult r = search.derive(d, budget);
            if (r == searchresult::unsettled) {
              open[later++] = d;
              continue;
            }
            ASSERT_EQ(r == searchresult::preserved, want[d])
                << "dependency " << d << ", pass " << pass << ", first budget " << first
                << (announce ? ", announced" : "");
            if (want[d] && !verified[d]) search.verify(d);
            verified[d] = want[d];
            (want[d] ? preserved : lost) += 1;
          }
          open.resize(later);
          std::reverse(open.begin(), open.end());
        }
      }
    }
}

// A random graph of sub-schemas {u, v} with u -> v inside, on few enough
// attributes that it has cycles, from whose members the same Z grows; some
// links are dependencies through an attribute that no sub-schema holds,
// which reach further under all dependencies than Z does. Then sources that
// reach the graph, and random dependencies among all these, some with two
// left members; in shuffled order.
std::string graphinput(std::mt19937& rng) {
  auto pick = [&](int k) { return std::uniform_int_distribution<int>(0, k - 1)(rng); };
  const int nodes = 6 + pick(20);
  auto node = [&] { return named("g", pick(nodes)); };
  std::vector<std::string> schemas, deps;
  for (int i = 0, n = nodes * 3 / 2 + pick(nodes); i < n; ++i) {
    const std::string u = node(), v = node();
    schemas.push_back(u + "," + v);
    if (pick(6) == 0) {
      deps.push_back(u + "->k" + std::to_string(i));
      deps.push_back(named("k", i) + "->" + v);
    } else {
      deps.push_back(u + "->" + v);
    }
  }
  for (int i = 0; i < 4; ++i) {
    const std::string s = named("s", i), g = node();
    schemas.push_back(s + "," + g);
    deps.push_back(s + "->" + g);
  }
  auto any = [&] { return pick(4) == 0 ? named("s", pick(4)) : node(); };
  for (int i = 0; i < 16; ++i)
    deps.push_back(any() + (pick(4) ? "" : named(",", any())) + "->" + any());
  return shuffled(schemas, deps, rng);
}

// A hub h in 40 sub-schemas {h, xi}, h2 likewise, each giving one attribute.
std::string twohubs() {
  std::string text = "h,b\nh2,b2\n";
  for (int i = 0; i < 40; ++i)
    text += "h,x" + std::to_string(i) + "\nh2,z" + std::to_string(i) + "\n";
  return text;
}

// Whole Z's taken where a step needs a member of one beside a member
// outside it, or members of two: s derives t only through {c, b, t} or
// {b, b2, t}, by way of q, which no sub-schema holds. Each link u -> v is a
// step on {u, v} through an attribute no sub-schema holds, so that it is
// never verified and the hubs join by steps, after the walk has begun.
TEST(ZSearch, TakenWholeZStepsWhatItSharesWithOthers) {
  const std::string hubs = twohubs(), gifts = "h->b\nh2->b2\nq->t\n";
  auto links = [](std::vector<std::pair<std::string, std::string>> uv) {
    std::string schemas, deps;
    for (const auto& [u, v] : uv) {
      schemas += u + "," + v + "\n";
      deps += u + "->k" + u + v + "\nk" + u + v + "->" + v + "\n";
    }
    return std::pair{schemas, deps};
  };
  const auto apart = links({{"s", "c"}, {"s", "g"}, {"g", "h"}});
  const auto fork = links({{"s", "h"}, {"s", "h2"}});
  const auto late = links({{"s", "g"}, {"g", "h"}, {"s", "h2"}});
  const std::string rows[] = {
      // c is walked before h joins, and nothing follows from c alone in
      // {c, b, t}: it must be stepped again once b joins with h's whole Z.
      // s -> b,t wants b, which joins with that Z, and t after it.
      hubs + apart.first + "c,b,t\n\n" + gifts + apart.second + "c,b->q\ns->b,t\n",
      // The whole Z's of h and h2 are each closed, their union is not.
      hubs + fork.first + "b,b2,t\n\n" + gifts + fork.second + "b,b2->q\ns->t\n",
      hubs + late.first + "b,b2,t\n\n" + gifts + late.second + "b,b2->q\ns->t\n",
  };
  int preserved = 0, lost = 0;
  for (const std::string& text : rows) {
    SCOPED_TRACE(text.substr(hubs.size()));
    expectsearches(text, preserved, lost);
  }
}

// Searches 60 inputs made by generate(rng) (see expectsearches); each
// result must come up more than `atleast` times.
template <class Generate>
void expectgenerated(Generate generate, std::uint32_t seed, bool inside, int atleast) {
  std::mt19937 rng(seed);
  int preserved = 0, lost = 0;
  for (int round = 0; round < 60; ++round) {
    const std::string text = generate(rng);
    SCOPED_TRACE(text);
    expectsearches(text, preserved, lost, inside);
    if (::testing::Test::HasFatalFailure()) return;
  }
  EXPECT_GT(lost, atleast);
  EXPECT_GT(preserved, atleast);
}

// Random inputs around chains of hubs (see hubchaininput).
TEST(ZSearch, TakenWholeZKeepsEachResult) { expectgenerated(hubchaininput, 20261217, false, 1000); }

// Random graphs with cycles (see graphinput), searched with the
// dependencies inside a sub-schema verified first: searches from attributes
// on one cycle share one whole Z, and one that meets an attribute whose
// whole Z is kept may take it in.
TEST(ZSearch, SharedWholeZKeepsEachResult) { expectgenerated(graphinput, 20261218, true, 600); }

}  // namespace
