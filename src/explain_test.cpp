#include "explain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "certificate.h"
#include "explainwrite.h"
#include "files.h"
#include "hubschemas.h"
#include "jsoncheck.h"
#include "testsupport.h"

namespace {

enum class form { text, json };

std::string written(const explanation& ex, form how) {
  std::string out;
  reportsink sink([&](std::string_view block) {
    out += block;
    return true;
  });
  how == form::json ? writejson(ex, sink) : writetext(ex, sink);
  sink.finish();
  return out;
}

std::string written(std::string_view bytes, form how) { return written(explain(bytes), how); }

// The last line of a report or an explanation: the verdict.
std::string lastline(const std::string& text) {
  std::size_t end = text.size() - 1;
  return text.substr(text.rfind('\n', end - 1) + 1);
}

constexpr std::string_view kExample = "A,B\nA,C\nC,D\n\nA->B\nB->C\nC->D\nA->D\nA,B->A\n";

TEST(Explain, ExampleInBothForms) {
  EXPECT_EQ(written(kExample, form::json),
            "{\"schemas\": [[\"A\",\"B\"], [\"A\",\"C\"], [\"C\",\"D\"]],\n"
            " \"dependencies\": [\n"
            "  {\"left\": [\"A\"], \"right\": [\"B\"], \"status\": \"inside\", \"schema\": 0},\n"
            "  {\"left\": [\"B\"], \"right\": [\"C\"], \"status\": \"lost\", \"reached\": [\"B\"], "
            "\"missing\": [\"C\"], \"repair\": [\"B\",\"C\"]},\n"
            "  {\"left\": [\"C\"], \"right\": [\"D\"], \"status\": \"inside\", \"schema\": 2},\n"
            "  {\"left\": [\"A\"], \"right\": [\"D\"], \"status\": \"derived\", \"steps\": "
            "[{\"schema\": 1, \"adds\": [\"C\"]}, {\"dependency\": 2, \"adds\": [\"D\"]}]},\n"
            "  {\"left\": [\"A\",\"B\"], \"right\": [\"A\"], \"status\": \"trivial\"}],\n"
            " \"verdict\": \"nem fuggosegorzo\"}\n");
  EXPECT_EQ(written(kExample, form::text),
            "sub-schema 1: {A,B}\nsub-schema 2: {A,C}\nsub-schema 3: {C,D}\n\n"
            "A->B\n  dependency 1 is inside sub-schema 1\n"
            "B->C\n  dependency 2 is lost\n    reached {B}\n    missing {C}\n"
            "    repair: add the sub-schema {B,C}\n"
            "C->D\n  dependency 3 is inside sub-schema 3\n"
            "A->D\n  dependency 4 is derived in 2 steps\n    sub-schema 2 adds {C}\n"
            "    dependency 3 adds {D}\n"
            "A,B->A\n  dependency 5 is trivial\n\nnem fuggosegorzo\n");
}

// The names of an input that was searched live in the explanation itself, in
// the order of the search: they stay valid when it is moved and the place it
// was moved from is freed, however short they are.
TEST(Explain, MovedExplanationKeepsItsNames) {
  auto first = std::make_unique<explanation>(explain(kExample));
  const std::string before = written(*first, form::text);
  const explanation moved = std::move(*first);
  first.reset();
  EXPECT_EQ(written(moved, form::text), before);
}

// The JSON form other programs rely on, as fixed when it was introduced: the
// same fields in the same order, whatever the whitespace.
TEST(Explain, JsonKeepsTheFixedForm) {
  constexpr std::string_view kFixed = R"({"schemas": [["A","B"], ["A","C"], ["C","D"]],
 "dependencies": [
   {"left": ["A"], "right": ["B"], "status": "inside", "schema": 0},
   {"left": ["B"], "right": ["C"], "status": "lost",
    "reached": ["B"], "missing": ["C"], "repair": ["B","C"]},
   {"left": ["C"], "right": ["D"], "status": "inside", "schema": 2},
   {"left": ["A"], "right": ["D"], "status": "derived",
    "steps": [{"schema": 1, "adds": ["C"]}, {"dependency": 2, "adds": ["D"]}]},
   {"left": ["A","B"], "right": ["A"], "status": "trivial"}],
 "verdict": "nem fuggosegorzo"})";
  EXPECT_EQ(jsoncompact(written(kExample, form::json)), jsoncompact(kFixed));
}

// Cases that each catch a way a derivation can go wrong; whole text outputs.
TEST(Explain, Reasons) {
  struct row {
    std::string_view input, want;
  };
  const row rows[] = {
      {"", "\n\nfuggosegorzo\n"},
      // B is in closure(∅): the step on {B} gives it whatever Z holds.
      {"A\nB\n\n->B\nA->B\n",
       "sub-schema 1: {A}\nsub-schema 2: {B}\n\n->B\n  dependency 1 is inside sub-schema 2\n"
       "A->B\n  dependency 2 is derived in 1 step\n    sub-schema 2 adds {B}\n\nfuggosegorzo\n"},
      // C lies in no sub-schema, so nothing but the left side reaches it.
      {"A,B\n\nA->C\n",
       "sub-schema 1: {A,B}\n\nA->C\n  dependency 1 is lost\n    reached {A}\n    missing {C}\n"
       "    repair: add the sub-schema {A,C}\n\nnem fuggosegorzo\n"},
      // The dependencies inside the sub-schemas come later: no citing them.
      {"A,B\nB,C\n\nA->C\nA->B\nB->C\n",
       "sub-schema 1: {A,B}\nsub-schema 2: {B,C}\n\nA->C\n  dependency 1 is derived in 2 steps\n"
       "    sub-schema 1 adds {B}\n    sub-schema 2 adds {C}\n"
       "A->B\n  dependency 2 is inside sub-schema 1\nB->C\n  dependency 3 is inside sub-schema 2\n"
       "\nfuggosegorzo\n"},
      // Repeats: a derived one cites its first, a lost one shares its witness.
      {"A,B\nB,C\n\nA->B\nB->C\nA->C\nA->C\nC->D\nC->D\n",
       "sub-schema 1: {A,B}\nsub-schema 2: {B,C}\n\n"
       "A->B\n  dependency 1 is inside sub-schema 1\nB->C\n  dependency 2 is inside sub-schema 2\n"
       "A->C\n  dependency 3 is derived in 2 steps\n    dependency 1 adds {B}\n"
       "    dependency 2 adds {C}\n"
       "A->C\n  dependency 4 is derived in 1 step\n    dependency 3 adds {C}\n"
       "C->D\n  dependency 5 is lost\n    reached {C}\n    missing {D}\n"
       "    repair: add the sub-schema {C,D}\n"
       "C->D\n  dependency 6 is lost\n    reached {C}\n    missing {D}\n"
       "    repair: add the sub-schema {C,D}\n\nnem fuggosegorzo\n"},
      // Only what the right side needs: C is added on the way but not used.
      {"A,B,C\nB,D\n\nA->B\nA->C\nB->D\nA->D\n",
       "sub-schema 1: {A,B,C}\nsub-schema 2: {B,D}\n\n"
       "A->B\n  dependency 1 is inside sub-schema 1\nA->C\n  dependency 2 is inside sub-schema 1\n"
       "B->D\n  dependency 3 is inside sub-schema 2\n"
       "A->D\n  dependency 4 is derived in 2 steps\n    dependency 1 adds {B}\n"
       "    dependency 3 adds {D}\n\nfuggosegorzo\n"},
      // A citation and then a sub-schema step of the same number stay two steps.
      {"B,C\nA,B\n\nA->B\nA->C\nB->C\n",
       "sub-schema 1: {B,C}\nsub-schema 2: {A,B}\n\n"
       "A->B\n  dependency 1 is inside sub-schema 2\n"
       "A->C\n  dependency 2 is derived in 2 steps\n    dependency 1 adds {B}\n"
       "    sub-schema 1 adds {C}\nB->C\n  dependency 3 is inside sub-schema 1\n\nfuggosegorzo\n"},
      // The first sub-schema holding both sides, and the names as the report has them.
      {"B,A,C\nA,B\n\nB,B->A,\n",
       "sub-schema 1: {A,B,C}\nsub-schema 2: {A,B}\n\nB->A\n"
       "  dependency 1 is inside sub-schema 1\n\nfuggosegorzo\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.input);
    EXPECT_EQ(written(r.input, form::text), r.want);
    EXPECT_EQ(checkcertificate(parseinput(r.input), explain(r.input)), "");
  }
}

// Short left sets are scanned and long ones marked: a right side inside the
// left side is trivial at either length, with its members in any order, and
// one member outside makes it lost here.
TEST(Explain, TrivialAtEveryLeftSize) {
  for (int size : {1, 2, 16, 17, 40}) {
    SCOPED_TRACE(size);
    std::string left, reversed;
    for (int i = 0; i < size; ++i) {
      std::string name = "A";
      name += std::to_string(i);
      left += (i > 0 ? "," : "") + name;
      reversed = name + (i > 0 ? "," : "") + reversed;
    }
    std::string input = "Z\n\n";
    input += left + "->" + reversed + "\n";
    input += left + "->A0\n";
    input += left + "->" + reversed + ",Z\n";
    const explanation ex = explain(input);
    EXPECT_EQ(ex.status(0), depstatus::trivial);
    EXPECT_EQ(ex.status(1), depstatus::trivial);
    EXPECT_EQ(ex.status(2), depstatus::lost);
  }
}

// Small random decompositions over few names, dense enough that many
// dependencies are derived through several steps and citations.
std::string chaininput(std::mt19937& rng) {
  static const char* const kNames[] = {"A", "B", "C", "D", "E", "F"};
  auto pick = [&](int least, int most) {
    int n = std::uniform_int_distribution<int>(least, most)(rng);
    std::string list;
    for (int i = 0; i < n; ++i) {
      if (i > 0) list += ',';
      list += kNames[rng() % 6];
    }
    return list;
  };
  std::string text;
  for (int i = std::uniform_int_distribution<int>(1, 5)(rng); i > 0; --i) {
    text += pick(1, 3);
    text += '\n';
  }
  text += "\n";
  for (int i = std::uniform_int_distribution<int>(1, 10)(rng); i > 0; --i) text += pick(0, 2);
  text += "->";
  text += pick(1, 2);
  text += '\n';
  return text;
}

// Chains and cycles of dependencies with one-member left sets, forward and
// back, over sub-schemas of neighbouring attributes: in windows, the steps
// then look only for what their components can reach.
std::string singleleftinput(std::mt19937& rng) {
  auto draw = [&](int least, int most) {
    return std::uniform_int_distribution<int>(least, most)(rng);
  };
  const int n = draw(3, 12);
  // Appended piece by piece: GCC 12 misreads a literal before a temporary
  // string as an overlapping copy (-Wrestrict).
  auto name = [](int a) { return std::string("N").append(std::to_string(a)); };
  std::string text;
  for (int i = draw(1, 6); i > 0; --i) {
    const int first = draw(0, n - 1), size = draw(1, 4);
    for (int k = 0; k < size; ++k) text.append(k > 0 ? "," : "").append(name((first + k) % n));
    text += '\n';
  }
  text += '\n';
  for (int i = draw(1, 12); i > 0; --i) {
    const int a = draw(0, n - 1), step = draw(-2, 4);
    text += name(a) + "->" + name((a + n + step) % n);
    if (draw(0, 3) == 0) text += "," + name(draw(0, n - 1));
    text += '\n';
  }
  return text;
}

// Searched in windows, an explanation keeps every reason of the one searched
// in input order; only the steps of derived dependencies may differ.
void samereasons(const explanation& windowed, const explanation& inorder) {
  ASSERT_EQ(windowed.ndeps(), inorder.ndeps());
  EXPECT_EQ(windowed.preserving(), inorder.preserving());
  auto names = [](const explanation& ex, std::span<const std::uint32_t> ids) {
    std::vector<std::string_view> out;
    for (std::uint32_t id : ids) out.push_back(ex.name(id));
    return out;
  };
  for (std::size_t d = 0; d < inorder.ndeps(); ++d) {
    SCOPED_TRACE(d);
    ASSERT_EQ(windowed.status(d), inorder.status(d));
    if (inorder.status(d) == depstatus::inside) {
      EXPECT_EQ(windowed.schema(d), inorder.schema(d));
    }
    if (inorder.status(d) != depstatus::lost) continue;
    EXPECT_EQ(names(windowed, windowed.reached(d)), names(inorder, inorder.reached(d)));
    EXPECT_EQ(names(windowed, windowed.missing(d)), names(inorder, inorder.missing(d)));
    EXPECT_EQ(names(windowed, windowed.repair(d)), names(inorder, inorder.repair(d)));
  }
}

// Every claim checked independently, the verdict against the report's, the
// JSON valid, and the set-based way and the search in windows of two to the
// same reasons.
void checkall(std::string_view bytes, std::array<int, 4>& seen) {
  SCOPED_TRACE(testing::PrintToString(std::string(bytes)));
  const input in = parseinput(bytes);
  const explanation ex = explain(bytes);
  ASSERT_EQ(checkcertificate(in, ex), "");
  for (std::size_t hold : {kExplainHold, std::size_t{1}}) {
    const explanation windowed = explain(bytes, {}, handing::between, 2, hold);
    ASSERT_EQ(checkcertificate(in, windowed), "");
    samereasons(windowed, ex);
  }
  for (std::size_t d = 0; d < ex.ndeps(); ++d) ++seen[static_cast<std::size_t>(ex.status(d))];
  const std::string text = written(ex, form::text);
  EXPECT_EQ(lastline(text), lastline(reporttext(bytes).text));
  const std::string json = written(ex, form::json);
  EXPECT_TRUE(parsejson(json)) << json;
  const explanation fromsets = explainsets(in);
  ASSERT_EQ(checkcertificate(in, fromsets), "");
  samereasons(fromsets, ex);
}

TEST(Explain, CertificateHoldsOnGeneratedInputs) {
  std::mt19937 rng(11);
  std::array<int, 4> seen{};
  for (int i = 0; i < 1200; ++i) {
    checkall(structuredinput(rng), seen);
    checkall(looseinput(rng), seen);
    checkall(chaininput(rng), seen);
    checkall(singleleftinput(rng), seen);
  }
  // Each kind of reason came up often enough to be tested.
  for (int count : seen) EXPECT_GT(count, 100);
}

TEST(Explain, CertificateHoldsOnFixturesAndExamples) {
  std::array<int, 4> seen{};
  int files = 0;
  for (const char* dir : {DEPKEEPER_SOURCE "/tests/fixtures", DEPKEEPER_SOURCE "/examples"}) {
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (entry.path().extension() != ".txt") continue;
      SCOPED_TRACE(entry.path().string());
      checkall(slurp(entry.path()), seen);
      ++files;
    }
  }
  EXPECT_GT(files, 8);
}

// Sources that all reach k, from which every ci follows: each search first
// tries to bring its goals from what Z holds, by a dependency before it
// (k -> ci for even i) or by a step (odd i, where k -> ci comes after).
TEST(Explain, FanSearchesTryTheirGoalsFirst) {
  std::string schemas = "x,z\n", deps = "z->x\n";
  for (int i = 0; i < 14; ++i) {
    const std::string n = std::to_string(i);
    std::string kc = "k->c", st = "s";
    kc.append(n).append("\n");
    st.append(n).append("->t").append(n).append("\n");
    schemas.append("s").append(n).append(",k\nk,c").append(n).append("\nc").append(n);
    schemas.append(",t").append(n).append("\n");
    deps.append("s").append(n).append("->k\nc").append(n).append("->t").append(n).append("\n");
    deps += i % 2 == 0 ? kc + st : st + kc;
  }
  std::array<int, 4> seen{};
  checkall(schemas + "\n" + deps, seen);
  EXPECT_EQ(seen[static_cast<std::size_t>(depstatus::derived)], 14);
  const explanation lost = explain(schemas + "\n" + deps + "s3->x\n");
  EXPECT_EQ(lost.status(lost.ndeps() - 1), depstatus::lost);
}

// Sources that reach k, where one sub-schema of k and 65 attributes ci is
// too large to read in each search, and k -> c0, c1, ... comes after the
// searches: each takes a step on it that adds its own ci from k alone.
TEST(Explain, FanSearchesStepThroughALargeSubSchema) {
  std::string schemas, deps, wide = "k", right;
  for (int i = 0; i < 65; ++i) {
    wide.append(",c").append(std::to_string(i));
    right.append(i > 0 ? ",c" : "c").append(std::to_string(i));
  }
  for (int i = 0; i < 3; ++i) {
    const std::string n = std::to_string(i);
    schemas.append("s").append(n).append(",k\nc").append(n).append(",t").append(n).append("\n");
    deps.append("s").append(n).append("->k\nc").append(n).append("->t").append(n).append("\n");
    deps.append("s").append(n).append("->t").append(n).append("\n");
  }
  const std::string text = schemas + wide + "\n\n" + deps + "k->" + right + "\n";
  const explanation ex = explain(text);
  EXPECT_EQ(checkcertificate(parseinput(text), ex), "");
  for (std::size_t d : {2, 5, 8}) {
    ASSERT_EQ(ex.status(d), depstatus::derived);
    EXPECT_EQ(ex.step(d, 1).by, derivstep::kind::schema);
  }
}

// Small random inputs around a hub H, in most of up to 16 sub-schemas and in
// many left sets, so that the searches that hold it take its steps.
std::string hubinput(std::mt19937& rng) {
  auto draw = [&](int least, int most) {
    return std::uniform_int_distribution<int>(least, most)(rng);
  };
  auto names = [&](int least, int most) {
    std::string list;
    for (int i = draw(least, most); i > 0; --i) list += ",N" + std::to_string(draw(0, 11));
    return list;
  };
  std::string text;
  for (int i = draw(9, 16); i > 0; --i) text += (draw(0, 4) > 0 ? "H" : "N12") + names(1, 3) + "\n";
  text += '\n';
  for (int i = draw(6, 14); i > 0; --i) {
    text += (draw(0, 2) == 0 ? "H" : "N12") + names(0, 1) + "->";
    text += (draw(0, 5) == 0 ? "H" : "N13") + names(0, 2) + "\n";
  }
  return text;
}

// Sources s# that all reach a hub H, in many sub-schemas and left sets, each
// wanting what H gives with its own c#: through a dependency of H and c#, or
// lost, where every search would otherwise read all of H's sub-schemas. Each
// line with # is written for every # from 0 to 9 (or fewer), in the order
// given and shuffled.
TEST(Explain, HubSearchesKeepTheCertificate) {
  const struct {
    std::vector<std::string> schemas, deps;
    int copies = 10;
  } rows[] = {
      {{"s#,c#", "s#,H", "H,c#,e#"}, {"s#->c#", "s#->H", "H,c#->e#", "s#->e#"}},
      {{"s#,c#", "s#,H", "H,c#", "e#"}, {"s#->c#", "s#->H", "H,c#->e#", "s#->e#"}},
      {{"s#,H,c#", "H,c#,e#", "e#,t#"}, {"s#->H,c#", "H,c#->e#", "e#->t#", "s#->t#"}},
      {{"s#,H,c#", "H,c#,e#", "t#"}, {"s#->H,c#", "H,c#->e#", "e#->t#", "s#->t#"}},
      {{"H,x#", "x#,y#"}, {"H,x#->y#", "y#->x#", "x#->H", "x#->y#"}},
      // u follows from H alone, by a step on a sub-schema of H only.
      {{"s#,H", "H,u", "u,t"}, {"s#->H", "s#->t", "H->u", "u->t"}},
      {{"s#,H", "H,u", "t"}, {"s#->H", "s#->t", "H->u", "u->t"}},
      // Besides, H gives x, in many sub-schemas: the closure of the left set
      // is as large as H's, and H's steps are taken from what H alone gives.
      {{"s#,H", "H,u", "u,t", "x,y#"}, {"s#->H", "s#->t", "H->u", "u->t", "H->x", "x->y#"}},
      // w# needs a step on the sub-schema of b# and H once both are in Z.
      {{"s#,b#", "s#,p#", "p#,H", "b#,H,w#", "x,y#"},
       {"s#->b#", "s#->p#", "p#->H", "s#->w#", "b#,H->w#", "H->x", "x->y#"}},
      // Two hubs G and H: w# needs a step on a sub-schema of both once H
      // joins after G, found among the sub-schemas H shares with hubs.
      {{"s#,G", "s#,p#", "p#,H", "G,H,w#", "t#"},
       {"s#->G", "s#->p#", "p#->H", "G,H->q#", "q#->w#", "s#->w#", "s#->t#"},
       5},
  };
  std::mt19937 rng(3);
  for (int i = 0; i < 150; ++i) {
    std::array<int, 4> seen{};
    checkall(hubinput(rng), seen);
  }
  // Found among such inputs: H joins after a step on a sub-schema of H and
  // an earlier member of Z, which then grows Z only when taken again.
  for (const char* text : {"N0,N6,N4,H\nN4,N9,N1,H\nN4,N9,N2,H\nN0,N5,H\nN9,H\nN3,N8,H\n"
                           "N4,N2,N8,H\nN7,H\nN0,N2,N5,H\n\nN5,N0->N8\nN0,H->N4,N0\nN5->H,N9\n",
                           "N8,N9,H\nN0,N2,H\nN0,N1,N5,H\nN3,N8,H\nN3,N2,N1,H\nN0,N8,N3,H\n"
                           "N1,N9,N7,H\nN3,H\nN2,H\n\nN2,N8->N7\nN8->H\nN9,H->N1,H\nN2->N9\n"}) {
    std::array<int, 4> seen{};
    checkall(text, seen);
  }
  for (const auto& row : rows) {
    auto lines = [&](const std::vector<std::string>& templates) {
      std::vector<std::string> out;
      for (const std::string& t : templates)
        for (int i = 0; i < (t.find('#') == std::string::npos ? 1 : row.copies); ++i) {
          std::string line;
          for (char c : t) line += c == '#' ? std::to_string(i) : std::string(1, c);
          out.push_back(line + "\n");
        }
      return out;
    };
    std::vector<std::string> schemas = lines(row.schemas), deps = lines(row.deps);
    for (bool shuffled : {false, true}) {
      if (shuffled) {
        std::shuffle(schemas.begin(), schemas.end(), rng);
        std::shuffle(deps.begin(), deps.end(), rng);
      }
      std::string text;
      for (const std::string& line : schemas) text += line;
      text += "\n";
      for (const std::string& line : deps) text += line;
      std::array<int, 4> seen{};
      checkall(text, seen);
    }
  }
}

// A long chain: the closing dependency walks back across every sub-schema,
// one step each, and the kept closure of the cycle serves every step. Listed
// halfway, past 2^15 dependencies, it is the first to need a search, and the
// components are found beside the reasons of the rest.
TEST(Explain, LongRingDerivesInOneStepPerSubSchema) {
  struct row {
    int n, closingat;
  };
  for (row r : {row{3000, 2999}, row{40000, 20000}}) {
    SCOPED_TRACE(r.n);
    std::string text;
    auto a = [](int i) { return std::string("a").append(std::to_string(i)); };
    for (int i = 0; i + 1 < r.n; ++i) text.append(a(i)).append(",").append(a(i + 1)).append("\n");
    text += "\n";
    for (int i = 0; i + 1 < r.n; ++i) {
      if (i == r.closingat) text.append(a(r.n - 1)).append("->a0\n");
      text.append(a(i)).append("->").append(a(i + 1)).append("\n");
    }
    if (r.closingat == r.n - 1) text.append(a(r.n - 1)).append("->a0\n");
    const explanation ex = explain(text);
    const auto closing = static_cast<std::size_t>(r.closingat);
    for (std::size_t d = 0; d < ex.ndeps(); ++d) {
      if (d != closing) {
        ASSERT_EQ(ex.status(d), depstatus::inside) << d;
      }
    }
    ASSERT_EQ(ex.status(closing), depstatus::derived);
    EXPECT_EQ(ex.nsteps(closing), static_cast<std::size_t>(r.n - 1));
    EXPECT_TRUE(ex.preserving());
  }
}

// Sources whose lost dependencies each reach a chain whose names are out of
// order along it: once the long witnesses outnumber the attributes, their
// lists are ordered by each name's rank, read off a bit per rank or, among
// many more attributes (a sub-schema of padding), sorted. Either way they
// stay in name order.
TEST(Explain, LongWitnessesStayInNameOrder) {
  constexpr int kChain = 97;
  auto c = [](int k) { return std::string("c").append(std::to_string(k * 37 % kChain)); };
  struct row {
    int sources, padding;
  };
  for (row r : {row{6, 0}, row{400, 30000}}) {
    SCOPED_TRACE(r.padding);
    std::string schemas, deps;
    for (int k = 0; k + 1 < kChain; ++k) {
      schemas.append(c(k)).append(",").append(c(k + 1)).append("\n");
      deps.append(c(k)).append("->").append(c(k + 1)).append("\n");
    }
    std::vector<std::string> chain;
    for (int k = 0; k < kChain; ++k) chain.push_back(c(k));
    for (int i = 0; i < r.sources; ++i) {
      const std::string s = "s" + std::to_string(i);
      schemas.append(s).append(",").append(c(0)).append("\n");
      deps.append(s).append("->").append(c(0)).append("\n");
      deps.append(s).append("->t").append(std::to_string(i)).append("\n");
    }
    for (int u = 0; u < r.padding; ++u)
      schemas.append(u == 0 ? "u" : ",u").append(std::to_string(u));
    if (r.padding > 0) schemas += "\n";
    const std::string text = schemas + "\n" + deps;
    const explanation ex = explain(text);
    samereasons(explain(text, {}, handing::between, 2), ex);
    auto names = [&](std::span<const std::uint32_t> ids) {
      std::vector<std::string> out;
      for (std::uint32_t id : ids) out.emplace_back(ex.name(id));
      return out;
    };
    for (int i = 0; i < r.sources; ++i) {
      const std::size_t d = kChain - 1 + 2 * static_cast<std::size_t>(i) + 1;
      ASSERT_EQ(ex.status(d), depstatus::lost);
      const std::string s = "s" + std::to_string(i), t = "t" + std::to_string(i);
      std::vector<std::string> want = chain;
      want.push_back(s);
      std::sort(want.begin(), want.end());
      ASSERT_EQ(names(ex.reached(d)), want);
      ASSERT_EQ(names(ex.repair(d)), (std::vector<std::string>{s, t}));
    }
  }
}

// A list long enough to be written in parts, in a sub-schema, a right side
// and a witness, and a run long enough to be made in parts, come out whole
// and in name order, in both forms.
TEST(Explain, LongListsAndRunsAreWrittenInParts) {
  constexpr int kNames = 70000, kRun = 3000;
  std::vector<std::string> names;
  for (int i = 0; i < kNames; ++i) names.push_back("u" + std::to_string(i));
  std::string members;
  for (const std::string& n : names) members.append(",").append(n);
  std::string text = "a" + members + "\n\n" + "a->" + members.substr(1) + "\na->z\n";
  for (int i = 0; i < kRun; ++i) text.append("a->u").append(std::to_string(i)).append("\n");
  names.push_back("a");
  std::sort(names.begin(), names.end());
  std::string joined, quoted;
  for (const std::string& n : names) {
    joined.append(joined.empty() ? "" : ",").append(n);
    quoted.append(quoted.empty() ? "\"" : ",\"").append(n).append("\"");
  }
  const std::string right = joined.substr(2);  // all but "a,"
  const explanation ex = explain(text);
  const std::string plain = written(ex, form::text), json = written(ex, form::json);
  EXPECT_NE(plain.find("sub-schema 1: {" + joined + "}\n"), std::string::npos);
  EXPECT_NE(plain.find("\na->" + right + "\n"), std::string::npos);
  EXPECT_NE(plain.find("\n    reached {" + joined + "}\n"), std::string::npos);
  EXPECT_NE(json.find("{\"schemas\": [[" + quoted + "]]"), std::string::npos);
  EXPECT_NE(json.find("\"reached\": [" + quoted + "]"), std::string::npos);
  EXPECT_TRUE(parsejson(json));
  // The short dependencies after them, each once and in order.
  std::size_t at = 0;
  for (int i = 0; i < kRun; ++i) {
    const std::string line = "\na->u" + std::to_string(i) + "\n  dependency " +
                             std::to_string(i + 3) + " is inside sub-schema 1\n";
    at = plain.find(line, at);
    ASSERT_NE(at, std::string::npos) << i;
  }
  EXPECT_EQ(lastline(plain), "nem fuggosegorzo\n");
}

// Members that are all hubs (in more than kHubFrom sub-schemas) are looked
// for only in sub-schemas of as many hubs, most hubs first; the one named is
// still the first in input order.
TEST(Explain, InsideNamesTheFirstSubSchemaAmongHubs) {
  std::string text = "h0,h1\n";
  for (std::size_t i = 0; i <= kHubFrom; ++i)
    for (const char* hub : {"h0", "h1", "h2", "h3"})
      text.append(hub).append(",x").append(std::to_string(i)).append(hub).append("\n");
  // The last two repeat the two before them, in other orders.
  text += "h0,h1,h2\n\nh0->h1\nh1,h2->h0\nh0,h3->h1\nh2,h1->h0\nh3,h0->h1\n";
  const explanation ex = explain(text);
  const std::uint32_t last = ex.input().nschemas - 1;
  ASSERT_EQ(ex.status(0), depstatus::inside);
  EXPECT_EQ(ex.schema(0), 0u);
  for (std::size_t d : {1, 3}) {
    ASSERT_EQ(ex.status(d), depstatus::inside);
    EXPECT_EQ(ex.schema(d), last);
  }
  EXPECT_EQ(ex.status(2), depstatus::derived);
  EXPECT_EQ(ex.status(4), depstatus::derived);
  EXPECT_EQ(checkcertificate(parseinput(text), ex), "");
}

// An input that crosses several runs, with derivations in each and a lost
// dependency repeated in later runs, whose lists must outlive the run it was
// found in, also after another lost dependency first found in a later run.
std::string manyruns() {
  std::string longer;
  auto a = [](int i) { return std::string("a").append(std::to_string(i)); };
  for (int i = 0; i < 600; ++i) longer.append(a(i)).append(",").append(a(i + 1)).append("\n");
  longer += "x,z\n\n";
  for (int i = 0; i < 9000; ++i) {
    if (i % 700 == 0) longer += "x->y\n";
    if (i == 5000) longer += "z->y\n";
    const int at = i % 590;
    longer.append(a(at)).append("->").append(a(at + (i % 3 == 0 ? 9 : 1))).append("\n");
  }
  return longer;
}

// An explanation written run by run as its runs are handed out.
struct byruns {
  std::string out;
  std::size_t runs = 0, ndeps = 0;
  bool preserving = true;
};

byruns writtenbyruns(const std::string& bytes, form how, handing handed,
                     std::size_t window = kExplainWindow, std::size_t hold = kExplainHold) {
  byruns got;
  reportsink sink([&](std::string_view block) {
    got.out += block;
    return true;
  });
  explainwriter writer(how == form::json ? explainform::json : explainform::text, sink);
  std::size_t next = 0;
  const explanation ex = explain(
      bytes,
      [&](const explanation& part, std::size_t from, std::size_t to) {
        EXPECT_EQ(from, next);
        // The empty first run, and runs that are not empty after it.
        EXPECT_EQ(to == from, got.runs == 0);
        if (to == 0) writer.head(part);
        writer.dependencies(part, from, to);
        next = to;
        ++got.runs;
      },
      handed, window, hold);
  writer.tail(ex);
  sink.finish();
  EXPECT_EQ(next, ex.ndeps());
  got.ndeps = ex.ndeps();
  got.preserving = ex.preserving();
  return got;
}

// Runs handed out as they are explained, written at once (their steps are
// dropped after each), give the same bytes as the whole explanation, also
// when a second thread writes each run while the next is searched.
TEST(Explain, RunsWrittenAsTheyComeMatchTheWholeExplanation) {
  const std::string longer = manyruns();
  for (const std::string& bytes : {std::string(kExample), std::string(), std::string("A,B\n"),
                                   std::string("A,B\n\nA->C\n"), longer}) {
    SCOPED_TRACE(bytes.substr(0, 40));
    for (auto [how, handed] :
         {std::pair{form::text, handing::between}, std::pair{form::json, handing::between},
          std::pair{form::text, handing::beside}, std::pair{form::json, handing::beside}}) {
      const byruns got = writtenbyruns(bytes, how, handed);
      EXPECT_EQ(got.runs, 1 + (got.ndeps + 4095) / 4096);
      EXPECT_EQ(got.out, written(bytes, how));
      if (bytes == longer) {
        EXPECT_FALSE(got.preserving);
      }
    }
  }
}

// Searched in windows of 1000, each handed out whole as it is done: the
// runs written as they come give the bytes of the whole explanation, and the
// reasons are those found in input order.
TEST(Explain, WindowsWrittenAsTheyComeKeepTheReasons) {
  const std::string longer = manyruns();
  const explanation whole = explain(longer, {}, handing::between, 1000);
  samereasons(whole, explain(longer));
  for (handing handed : {handing::between, handing::beside}) {
    const byruns got = writtenbyruns(longer, form::text, handed, 1000);
    EXPECT_EQ(got.runs, 1 + (got.ndeps + 999) / 1000);
    EXPECT_EQ(got.out, written(whole, form::text));
  }
}

// Runs end early once their steps reach the hold, so that derivations as
// long as the input's chains, many of them, are never held together. In
// input order that changes no byte; a window that reaches it searches the
// rest in input order and keeps the reasons (checkall checks such
// certificates on small inputs).
TEST(Explain, RunsEndAtTheHold) {
  const std::string longer = manyruns();
  const explanation inorder = explain(longer);
  struct row {
    std::size_t window, hold;
  };
  for (row r : {row{kExplainWindow, 64}, row{1000, 64}, row{1000, 1}, row{3, 5}}) {
    SCOPED_TRACE(std::to_string(r.window) + " " + std::to_string(r.hold));
    const explanation whole = explain(longer, {}, handing::between, r.window, r.hold);
    samereasons(whole, inorder);
    if (r.window == kExplainWindow) {
      EXPECT_EQ(written(whole, form::text), written(inorder, form::text));
    }
    for (handing handed : {handing::between, handing::beside}) {
      const byruns got = writtenbyruns(longer, form::text, handed, r.window, r.hold);
      EXPECT_GT(got.runs, (got.ndeps + r.window - 1) / r.window);
      EXPECT_EQ(got.out, written(whole, form::text));
    }
  }
}

// A window that only the walk explains makes the derivations of all its
// parts but the first on other threads: windows of 8192, whose runs end at
// the hold in any part, with a lost dependency in a later part, give the
// bytes of windows too small to be cut.
TEST(Explain, WindowsTheWalkExplainsAreCutIntoParts) {
  std::string schemas = "x\n", deps;
  auto c = [](int i) { return std::string("c").append(std::to_string(i)); };
  for (int i = 0; i < 12000; ++i) {
    schemas.append(c(i)).append(",").append(c(i + 1)).append("\n");
    deps.append(c(i)).append("->").append(c(i + 1)).append("\n");
    if (i + 5 <= 12000) deps.append(c(i)).append("->").append(c(i + 5)).append("\n");
    if (i == 7000) deps += "c0->x\n";
  }
  const std::string input = schemas + "\n" + deps;
  const explanation small = explain(input, {}, handing::between, 4000, 1000);
  EXPECT_FALSE(small.preserving());
  for (auto [how, handed] :
       {std::pair{form::text, handing::between}, std::pair{form::text, handing::beside},
        std::pair{form::json, handing::beside}}) {
    const std::string got = writtenbyruns(input, how, handed, 8192, 1000).out;
    const std::string want = written(small, how);
    // Where they part, rather than a difference of two texts of megabytes.
    const auto parted = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
    EXPECT_EQ(parted.first - got.begin(), static_cast<std::ptrdiff_t>(want.size()));
    EXPECT_EQ(got.size(), want.size());
  }
}

// A handler that fails stops the explanation, on either thread, at its
// first or at a later run; what it threw leaves explain().
TEST(Explain, HandlerFailureLeavesExplain) {
  const std::string longer = manyruns();
  for (handing handed : {handing::between, handing::beside}) {
    for (std::size_t failing : {0, 4096}) {
      std::size_t runs = 0;
      auto each = [&](const explanation&, std::size_t, std::size_t to) {
        ++runs;
        if (to == failing) throw std::runtime_error("full");
      };
      EXPECT_THROW(explain(longer, each, handed), std::runtime_error);
      EXPECT_EQ(runs, failing / 4096 + 1);
    }
  }
}

TEST(Explain, JsonStrings) {
  struct row {
    std::string_view name, want;
  };
  const row rows[] = {
      {"A", R"("A")"},
      {"", R"("")"},
      {"say \"hi\"\\", R"("say \"hi\"\\")"},
      {"\r\t\x01\x1f\x7f", "\"\\r\\t\\u0001\\u001f\x7f\""},
      {"\xc5\x91\xce\xbb\xf0\x9f\x98\x80", "\"\xc5\x91\xce\xbb\xf0\x9f\x98\x80\""},  // valid UTF-8
      {"\xff", R"("\udcff")"},
      {"\x80", R"("\udc80")"},
      {"\xc0\x80", R"("\udcc0\udc80")"},                      // overlong
      {"\xed\xb2\x80", R"("\udced\udcb2\udc80")"},            // an encoded surrogate
      {"\xf4\x90\x80\x80", R"("\udcf4\udc90\udc80\udc80")"},  // past U+10FFFF
      {"\xe2\x82", R"("\udce2\udc82")"},                      // cut short
      {"a\xe2\x82\xac\xe2", "\"a\xe2\x82\xac\\udce2\""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::PrintToString(std::string(r.name)));
    std::string got;
    appendjsonstring(got, r.name);
    EXPECT_EQ(got, r.want);
    std::vector<std::string> strings;
    ASSERT_TRUE(parsejson(got, &strings));
    EXPECT_EQ(strings, std::vector<std::string>{std::string(r.name)});
  }
}

// Any bytes in a name come back exactly from the JSON output.
TEST(Explain, JsonNamesMapBackToTheirBytes) {
  std::mt19937 rng(7);
  for (int i = 0; i < 500; ++i) {
    std::string name;
    for (int n = rng() % 12; n > 0; --n) {
      char c = static_cast<char>(rng() % 256);
      if (c != '\n' && c != ',' && c != '\x1a' && c != '-' && c != '>') name += c;
    }
    if (name.empty() || name.back() == '\r') name += 'x';
    const std::string input = name + "\n\n" + name + "->" + name + "\n";
    const std::string json = written(input, form::json);
    std::vector<std::string> strings;
    ASSERT_TRUE(parsejson(json, &strings)) << json;
    // The keys and the verdict aside, every string is the name.
    int names = 0;
    for (const std::string& s : strings) names += s == name;
    EXPECT_EQ(names, 3) << json;
  }
}

// Names of printable bytes but one, at every place of every length around
// the words the writer tests at once, come back from the JSON output.
TEST(Explain, JsonNamesWithOneByteToEscapeMapBack) {
  std::vector<std::string> names;
  for (std::size_t n = 1; n <= 17; ++n)
    for (std::size_t at = 0; at < n; ++at)
      for (char c : {'"', '\\', '\x01', '\x1f', '\x7f', '\x80', '\xff'}) {
        std::string name(n, 'q');
        name[at] = c;
        names.push_back(name);
      }
  std::string input;
  for (const std::string& name : names) input += name + "\n";
  input += "\nq->q\n";
  const std::string json = written(input, form::json);
  std::vector<std::string> strings;
  ASSERT_TRUE(parsejson(json, &strings)) << json;
  for (const std::string& name : names)
    EXPECT_NE(std::find(strings.begin(), strings.end(), name), strings.end())
        << testing::PrintToString(name);
}

}  // namespace
