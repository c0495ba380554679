#include "engine.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "deps.h"
#include "files.h"
#include "flatreader.h"
#include "hubschemas.h"
#include "reference.h"
#include "testsupport.h"

namespace {

bool preserving(const std::string& text) {
  input in = parseinput(text);
  return ispreserving(in.schemas, in.deps);
}

// Cases where a shortcut of the engine decides or could go wrong.
TEST(EngineTest, FixedCases) {
  struct row {
    std::string text;
    bool expected;
  };
  std::string ring12 =
      "A0,A1\nA1,A2\nA2,A3\nA3,A4\nA4,A5\nA5,A6\nA6,A7\nA7,A8\nA8,A9\nA9,A10\n"
      "A10,A11\n\nA11->A0\nA0->A1\nA1->A2\nA2->A3\nA3->A4\nA4->A5\nA5->A6\n"
      "A6->A7\nA7->A8\nA8->A9\nA9->A10\nA10->A11\n";
  const row rows[] = {
      // Embedded in one sub-schema, or right set inside the left set.
      {"A,B,C\n\nA,B->C\n", true},
      {"X\n\nA,B->A\n", true},
      {"A,B\nC\n\nA->C\nA->B\n", false},
      // Early stop: C is reached before the search could grow any further.
      {"A,B\nB,C\nC,D\nD,E\n\nA->B\nB->C\nC->D\nD->E\nA->C\n", true},
      // The closing dependency needs the whole chain backwards, one sub-schema
      // after the other, and every closure shares one component.
      {ring12, true},
      {"A,B\nB,C\nD,E\nE,F\n\nA->B\nB->C\nC->D\nD->E\nE->F\nF->A\n", false},
      // A chain that needs a left set of two names gathered from two steps.
      {"A,B\nA,C\nB,C,D\n\nA->B\nA->C\nB,C->D\nA->D\n", true},
      {"A,B\nA,C\nB,D\nC,D\n\nA->B\nA->C\nB,C->D\nA->D\n", false},
      // closure(∅) ∩ R joins Z also for a sub-schema R that Z does not meet.
      {"X\nB,C\n\n->B\nX->B\n", true},
      {"X\nC\n\n->B\nX->B\n", false},
      {"A,B\nB,C\n\n->A\nA,B->C\nB->C\n", true},
      {"A,C\nB,C\n\nA->B\n->A\nB->C\nC->B\n", true},
      {"A\nB\n\n->\n->C\n", false},
      {",\nA,\n\n,A->B\n->\n", false},
      // A member of a right set that shares no sub-schema never joins Z,
      // unless it is in the left set too, or some left set is empty and a
      // sub-schema holds it.
      {"A,B\nC\n\nC,A->C\nA->B\n", true},
      {"A,B\n\nA->B\nB->A\nA->Z\n", false},
      {"A\nX\n\n->A\nX->A\n", true},
      {"A\nX\n\nX->A\n", false},
      // Repeated dependencies, and dependencies that hold only through others.
      {"A,B\nB,C\n\nA->C\nA->B\nB->C\nA->C\n", true},
      {"A,B\nB,C\nC,A\n\nA->B\nB->C\nC->A\nB->A\nC->B\nA->C\n", true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(preserving(r.text), r.expected);
    EXPECT_EQ(reporttext(r.text).text, reference::report(r.text));
  }
}

// A chain a0 .. an+1 in sub-schemas {ai, ai+1}, with ai -> ai+1 inside them
// and ai -> ai+2, each of which needs a search along the chain.
std::string chain(int n) {
  std::string schemas, deps;
  auto name = [](int i) { return std::string("a").append(std::to_string(i)); };
  for (int i = 0; i <= n; ++i) {
    schemas.append(name(i)).append(",").append(name(i + 1)).append("\n");
    deps.append(name(i)).append("->").append(name(i + 1)).append("\n");
    if (i < n) deps.append(name(i)).append("->").append(name(i + 2)).append("\n");
  }
  return schemas + "z\n\n" + deps;
}

// More searches than the engine's 16-bit visit marks count before they wrap.
TEST(EngineTest, ManySearches) {
  EXPECT_EQ(reporttext(chain(12)).text, reference::report(chain(12)));
  EXPECT_EQ(reporttext(chain(12) + "a0->z\n").text, reference::report(chain(12) + "a0->z\n"));
  EXPECT_TRUE(preserving(chain(70000)));
  EXPECT_FALSE(preserving(chain(70000) + "a0->z\n"));
}

// Many repeats of dependencies that need a search, and of one that is lost.
TEST(EngineTest, RepeatedSearches) {
  std::string text = "A,B\nB,C\nC,D\nE\n\nA->B\nB->C\nC->D\n";
  for (int i = 0; i < 50000; ++i) text += i % 2 ? "A->D\n" : "B->D\n";
  EXPECT_TRUE(preserving(text));
  EXPECT_FALSE(preserving(text + "A->E\nA->E\n"));
}

// Long lists are settled in two halves at once; a dependency lost without a
// search, in either half, decides the verdict, and left sets too long to scan
// are marked.
TEST(EngineTest, LongListsSettledInHalves) {
  constexpr int kDeps = 40000;
  std::string wide;  // a left set of 20 names, inside the sub-schema {w0 .. w19}
  for (int i = 0; i < 20; ++i) wide.append(i ? ",w" : "w").append(std::to_string(i));
  struct row {
    std::string extra;  // put in before dependency `at`
    int at;
    bool expected;
  };
  const row rows[] = {
      {"", 0, true},
      {"a1->z\n", 0, false},
      {"a1->z\n", kDeps / 2 - 1, false},
      {"a1->z\n", kDeps - 1, false},
      {wide + "->w0\n" + wide + "->w5\n", kDeps - 1, true},
      {wide + "->z\n", kDeps / 2 + 1, false},
      {wide + "->a1\n", 1, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.extra + " before " + std::to_string(r.at));
    std::string text = wide + "\nz\n";
    for (int i = 0; i < kDeps; ++i)
      text.append("a")
          .append(std::to_string(i))
          .append(",a")
          .append(std::to_string(i + 1))
          .append("\n");
    text += "\n";
    for (int i = 0; i < kDeps; ++i) {
      if (i == r.at) text += r.extra;
      text.append("a")
          .append(std::to_string(i))
          .append("->a")
          .append(std::to_string(i + 1))
          .append("\n");
    }
    EXPECT_EQ(preserving(text), r.expected);
  }
}

TEST(EngineTest, EmptyDecomposition) {
  for (std::string deps : {"A,B->A\n->\n", "A->B\n", "->A\n"}) {
    SCOPED_TRACE(deps);
    input in = parseinput("X\n\n" + deps);
    in.schemas.clear();
    EXPECT_EQ(ispreserving(in.schemas, in.deps), reference::ispreserving(in.schemas, in.deps));
  }
}

// The engine's verdict at a given first budget, against the pass-by-pass test.
void expectreference(const std::string& text) {
  input in = parseinput(text);
  bool want = reference::ispreserving(in.schemas, in.deps);
  flatinput flat = parseflat(text);
  for (std::size_t budget : {std::size_t{1}, std::size_t{3}, std::size_t{20}, kFirstBudget})
    EXPECT_EQ(flatpreserving(flat, budget), want) << "first budget " << budget;
}

// Shapes that take the engine's shortcuts: the whole Z kept for a left set
// met twice, verified dependencies with several left members waiting on one,
// sub-schema steps bounded by the closure under all dependencies, and
// searches that run out of budget and come back in a later round.
TEST(EngineTest, ShortcutsKeepTheVerdict) {
  const std::string rows[] = {
      // h meets three searches; Z of {h} holds p0, p1, t0, t1 but not x.
      "h,p0,u0\nh,p1,u1\nh,t0\nh,t1\nx\n\nh->p0\nh->p1\nh,p0->t0\nh,p1->t1\nh,p1->x\n",
      "h,p0,u0\nh,p1,u1\nh,t0\nh,t1\n\nh->p0\nh->p1\nh,p0->t0\nh,p1->t1\nh,p1->t0,t1\n",
      // A left set that holds h but lies outside the Z kept for h.
      "h,p\nh,q\nq,z\n\nh->p\nh,q->p\nh,z->p\nz->q\nh,z->q,p\n",
      // A verified a,b -> c of which only a joins; a verified a,b,c -> d
      // whose members join in every order.
      "a,b,c\nx,a\n\na,b->c\nx->a\nx->c\n",
      "a,b,c,d\na,x\nb,x\nc,x\n\na,b,c->d\nx->a\nx->b\nx->c\nx->d\n",
      "a,b,c,d\nx,c\nc,b\nb,a\n\na,b,c->d\nx->c\nc->b\nb->a\nx->d\n",
      "a,b,c,d\nx,c\nc,b\n\na,b,c->d\nx->c\nc->b\nx->d\n",
      // u is derivable, but not from what the hubs reach.
      "g,h,d0,u0\ng,h,d1,u1\nu0,v0\nu1,v1\nt\n\ng,h->d0\ng,h->d1\nv0->u0\nv1->u1\ng,h->t\n",
      "g,h,d0,u0\ng,h,d1,u1\nu0,v0\nu1,v1\nt,u0\n\ng,h->d0\ng,h->d1\nv0->u0\nv1->u1\nu0->t\n"
      "d1->u1\ng,h->t\n",
      // Chains in several orders, one closing the ring backwards.
      "a,b\nb,c\nc,d\nd,e\n\na->b\nb->c\nc->d\nd->e\na->e\nc->e\nb->e\ne->a\n",
      "a,b\nb,c\nc,d\nd,e\ne,a\n\nb->e\na->b\nb->c\nc->d\nd->e\na->e\nc->e\ne->a\n",
      // Steps whose start set lies in the component {a, b}: x, outside it,
      // follows only from q, or also from b; a ring closed through two.
      "a,b,x\nq,a\n\na->b\nb->a\nq->a\nq->x\n",
      "a,b,x\nq,a\n\na->b\nb->a\nb->x\nq->a\nq->x\n",
      "a,b,c\nc,d\nd,a\n\na->b\nb->c\nc->d\nd->a\nd->b\n",
      // Attributes that share no sub-schema with another: lost unless in
      // the left set, or in closure(∅) and in a sub-schema.
      "A,B\n\nA->C\n",
      "A,B\nC\n\nA->C\n",
      "A,B\nC\nB,C\n\nA->B\nB->C\nA->C\n",
      "A,B\nC\n\nA->B\nA,C->B,C\n",
      "X\nC\n\n->C\nX->C\n",
      "X\nC\n\n->C\nX->C\nX->D\n",
      "X\nC\nD\n\n->C\nC->D\nX->D\n",
      // Repeats as sets in other orders, one of them lost.
      "a,b,c\nd\n\nc,a->b\na,c->b\na,c,a->b,b\nc->d\nc->d\n",
      "a,b,c\n\nc,a->b\na,c->b\na,c,a->b,b\n",
  };
  for (const std::string& text : rows) {
    SCOPED_TRACE(text);
    expectreference(text);
  }
}

// Dependencies of hubs, attributes in more sub-schemas than the check for a
// dependency inside one reads one by one: found in a sub-schema of as many
// hubs, or searched.
TEST(EngineTest, HubDependenciesKeepTheVerdict) {
  std::string hubs;
  for (std::size_t i = 0; i <= 4 * (kHubFrom + 1); ++i)
    hubs += std::string("h") + std::to_string(i % 4) + ",x" + std::to_string(i) + "\n";
  const std::string rows[] = {
      hubs + "h0,h1,h2\n\nh0,h1->h2\nh2->h0\n",
      hubs + "h0,h1\nh1,h2\n\nh0,h1->h2\n",
      hubs + "h0,h1\nh1,h2\n\nh0->h1\nh1->h2\nh0,h1->h2\n",
      hubs + "h0,h1,x1\nh0,h2,h3\nh0,h1,h2,h3\n\nh0,h3->h1,h2\nh3,h1->h1,h0\n",
      hubs + "h0,h1,x1\nh1,h2,x1\n\nh0,x1->h1\nh0,h1->h2\nx1->h2\n",
  };
  for (const std::string& text : rows) {
    SCOPED_TRACE(text.substr(hubs.size()));
    expectreference(text);
  }
}

// Enough dependencies among hubs for their check to run in two halves too,
// after their repeats are merged; h4 is a hub in sub-schemas of its own.
TEST(EngineTest, HubDependenciesSettledInHalves) {
  constexpr int kDeps = 40000;
  std::string schemas;
  for (std::size_t i = 0; i <= 5 * (kHubFrom + 1); ++i)
    schemas += i % 5 == 4
                   ? std::string("h4\n")
                   : std::string("h") + std::to_string(i % 5) + ",x" + std::to_string(i) + "\n";
  schemas += "h0,h1,h2\nh2,h3\n\n";
  const std::pair<std::string, bool> rows[] = {
      {"h3->h2\n", true},
      {"h0,h1->h4\n", false},
      {"h0,h3->h1\n", false},
      {"h3->h2\nh0,h3->h2\n", true},
  };
  for (const auto& [last, want] : rows) {
    SCOPED_TRACE(last);
    std::string text = schemas;
    for (int i = 0; i < kDeps; ++i) text += i % 2 ? "h0,h1->h2\n" : "h1,h0->h2\n";
    text += last;
    EXPECT_EQ(preserving(text), want);
  }
}

// Sources that all reach one attribute k, from which 70 attributes follow,
// each source needing a different one: the searches through k use the whole
// Z kept for it once they spent as much as it costs, and go on past it when
// that Z lacks what they want.
TEST(EngineTest, FanKeepsTheVerdict) {
  // `pairs`: k -> ci inside {k, ci} for each i; otherwise one k -> c0, c1, ...
  auto fan = [](bool pairs, const std::string& schemas, const std::string& deps) {
    std::string r = pairs ? "" : "k", d = pairs ? "" : "k->", text;
    for (int i = 0; i < 70; ++i) {
      const std::string n = std::to_string(i), s = "s" + n, c = "c" + n, t = "t" + n;
      text += s + ",k\n" + c + "," + t + "\n";
      r += pairs ? "k," + c + "\n" : "," + c;
      d += pairs ? "k->" + c + "\n" : (i > 0 ? "," : "") + c;
    }
    text += r + (pairs ? "" : "\n") + schemas + "\n" + d + (pairs ? "" : "\n");
    for (int i = 0; i < 70; ++i) {
      const std::string n = std::to_string(i);
      text += "s" + n + "->k\nc" + n + "->t" + n + "\ns" + n + "->t" + n + "\n";
    }
    return text + deps;
  };
  std::string every;  // c69, ..., c0: a right set that meets a fan per member
  for (int i = 69; i >= 0; --i) {
    every += 'c';
    every += std::to_string(i);
    if (i > 0) every += ',';
  }
  // Too large for the pass-by-pass test to be quick; the first verdict is
  // what it finds.
  const struct {
    std::string schemas, deps;
    bool want;
  } rows[] = {
      {"", "", true},
      // y needs s3 beside what k gives.
      {"s3,c5,y\n", "s3,c5->y\ns3->y\n", true},
      // x follows from z, which no source reaches.
      {"x,z\n", "z->x\ns0->x\ns69->x\n", false},
      // Long right sets through the fan.
      {"", "s69->t69," + every + "\ns68->" + every + ",t68\n", true},
      {"x,z\n", "z->x\ns69->" + every + ",x\n", false},
  };
  for (bool pairs : {true, false})
    for (const auto& r : rows) {
      const std::string text = fan(pairs, r.schemas, r.deps);
      SCOPED_TRACE(text.substr(text.size() - 30));
      flatinput flat = parseflat(text);
      for (std::size_t budget : {std::size_t{1}, std::size_t{20}, kFirstBudget})
        EXPECT_EQ(flatpreserving(flat, budget), r.want) << "first budget " << budget;
    }
}

// Many searches through one hub, with most attributes in no left set and
// half the left sets of two members, so that the lists by left member and
// the waiting lists keep only those attributes; sizes across several words
// of their numbering. Too large for the pass-by-pass test to be quick, the
// verdicts are given, as the pass-by-pass test finds them for four probes:
// u and x follow from nothing, every t from h.
TEST(EngineTest, HubWithFewLeftMembersKeepsTheVerdict) {
  for (int n : {30, 100}) {
    std::string schemas, deps;
    for (int i = 0; i < n; ++i) {
      const std::string p = std::string("p") + std::to_string(i);
      const std::string t = std::string("t") + std::to_string(i);
      schemas += std::string("h,") + p + ",u" + std::to_string(i) + "\nh," + t + "\n";
      deps += "h->" + p + "\nh," + p + "->" + t + "\n";
    }
    const std::pair<std::string, bool> rows[] = {
        {schemas + "\n" + deps, true},
        {schemas + "\n" + deps + "h,p1->t1,t2\nh,u1->t3\n", true},
        {schemas + "x\n\n" + deps + "h,p1->x\n", false},
        {schemas + "\n" + deps + "p1,p2->u3\n", false},
        {schemas + "\n" + deps + "t1,t2->u3\n", false},
    };
    for (const auto& [text, want] : rows) {
      SCOPED_TRACE(text);
      flatinput flat = parseflat(text);
      for (std::size_t budget : {std::size_t{1}, std::size_t{20}, kFirstBudget})
        EXPECT_EQ(flatpreserving(flat, budget), want) << "first budget " << budget;
    }
  }
}

// How generated inputs are drawn: the number of names to draw from, the
// largest sub-schema and right set, and how many inputs.
struct shape {
  int names, schema, right, rounds;
};

// A random input in which most dependencies lie in one sub-schema or two, so
// that many hold.
std::string generated(std::mt19937& rng, shape sh) {
  auto pick = [&](int k) { return std::uniform_int_distribution<int>(0, k - 1)(rng); };
  auto name = [&](int of) { return char('a' + pick(of)); };
  int of = 4 + pick(sh.names - 3);
  std::vector<std::string> schemas(2 + pick(8));
  std::string text;
  for (std::string& r : schemas) {
    for (int i = 0, n = 2 + pick(sh.schema - 1); i < n; ++i) r += name(of);
    for (char c : r) text.append(1, c).append(1, ',');
    text.back() = '\n';
  }
  text += "\n";
  for (int d = 0, n = 1 + pick(14); d < n; ++d) {
    std::string from = schemas[pick(int(schemas.size()))];
    if (pick(3) == 0) from += schemas[pick(int(schemas.size()))];
    if (pick(5) == 0) from += name(of);
    for (int i = 0, k = 1 + pick(3); i < k; ++i)
      text.append(1, from[pick(int(from.size()))]).append(1, ',');
    text.back() = '-';
    text += '>';
    for (int i = 0, k = 1 + pick(sh.right); i < k; ++i)
      text.append(1, from[pick(int(from.size()))]).append(1, ',');
    text.back() = '\n';
  }
  return text;
}

// Random inputs a little larger than the ones below, with many preserved
// dependencies, so that searches use each other, exceed small budgets and
// meet left sets twice; and inputs with wide sub-schemas and right sets,
// whose steps miss and whose searches want more than a few attributes.
TEST(EngineTest, RoundsMatchReferenceOnGeneratedInputs) {
  const shape shapes[] = {{12, 4, 2, 1500}, {26, 16, 12, 300}};
  for (const shape& sh : shapes) {
    SCOPED_TRACE("schemas up to " + std::to_string(sh.schema));
    std::mt19937 rng(20261216);
    int lost = 0;
    for (int round = 0; round < sh.rounds; ++round) {
      std::string text = generated(rng, sh);
      SCOPED_TRACE(text);
      expectreference(text);
      input in = parseinput(text);
      lost += !reference::ispreserving(in.schemas, in.deps);
    }
    EXPECT_GT(lost, sh.rounds / 5);
    EXPECT_LT(lost, sh.rounds * 4 / 5);
  }
}

// Compares whole reports, and closures of random start sets, with the
// straightforward versions on many small generated inputs.
TEST(EngineTest, MatchesReferenceOnGeneratedInputs) {
  std::mt19937 rng(20261215);
  int preserved = 0, lost = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string text = round % 4 == 3 ? looseinput(rng) : structuredinput(rng);
    SCOPED_TRACE("input:\n" + text);
    std::string want = reference::report(text);
    ASSERT_EQ(reporttext(text, {}, 1 + round % 7).text, want);
    (want.ends_with("nem fuggosegorzo\n") ? lost : preserved) += 1;

    input in = parseinput(text);
    attrset start;
    addnames(randomnames(rng, 3, 0), start);
    SCOPED_TRACE("start: " + fprintset(start));
    ASSERT_EQ(lezaras(in.deps, start), reference::lezaras(in.deps, start));
  }
  // Both verdicts must be well represented for the comparison to mean much.
  EXPECT_GT(preserved, 800);
  EXPECT_GT(lost, 800);
}

}  // namespace
