#include "matchpath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <vector>

#include "reference.h"
#include "testsupport.h"

namespace {

// Every name hashes alike: every set meets every other in the table.
std::uint64_t samehash(std::string_view) { return 42; }

// Sets whose hashes agree but whose names differ must not be confirmed: with
// every name hashing alike, a near miss of each kind goes to the engine.
TEST(MatchPathTest, EqualHashesAreConfirmedByName) {
  const char* const cases[] = {
      "A,B,C\n\nA,B->D\n",   // one name differs
      "A,B,C\n\nA->B\n",     // a name missing
      "A,B\n\nA->B,C\n",     // a name too many
      "AB,C\n\nA->BC\n",     // the same bytes cut elsewhere
      "A,B\nA,C\n\nB->C\n",  // every part of the union in some sub-schema
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    reportresult got = reporttext(text, {.namehash = samehash});
    EXPECT_EQ(got.text, reference::report(text));
    EXPECT_EQ(got.path, verdictpath::engine);
  }
}

// Cut into stretches of one line up to the whole input, of inputs with CR LF,
// Ctrl-Z, empty lines and lone CRs around the cuts, and read by two threads in
// any order: the report must not depend on where the cuts fall.
TEST(MatchPathTest, StretchesAgreeWhereverTheCutsFall) {
  const char* const tails[] = {
      "P,Q\n\nP->Q\n",
      "P,Q\r\n\r\nP->Q\r\n\r\nJ->K\n",
      "P,Q\n\n\n\nP->Q\n\nJ,K\n",
      "P,Q\n\x1aP,R\n\nP->R\n",
      "P,Q\n\nP->Q\n\x1a\nJ->K\n",
      "P,Q\n\nP->Q\nP->R\n\n",
      "P-Q,R\r\rS\n\n\rR->P-Q\n",
      "\n\n\nP,Q\n\nQ->P",
      "P,Q\n\nP->Q\r",
  };
  for (const char* tail : tails) {
    for (int pad = 0; pad < 12; ++pad) {
      std::string lead, deps;
      for (int i = 0; i < pad; ++i) {
        std::string n = std::to_string(i);
        lead.append("A").append(n).append(",B\n");
        deps.append("B->A").append(n).append("\n");
      }
      for (const std::string& text :
           {lead + tail, lead + "\n" + deps + tail, std::string(tail) + deps, "\n" + deps}) {
        SCOPED_TRACE(text);
        std::string want = reference::report(text);
        for (std::size_t split : {std::size_t{0}, text.size(), text.size() + 1}) {
          for (std::size_t stretch : {std::size_t{1}, std::size_t{5}, std::size_t{16}, kStretch}) {
            EXPECT_EQ(reporttext(text, {.splitfrom = split, .stretch = stretch}).text, want);
            EXPECT_EQ(
                reporttext(text, {.splitfrom = split, .stretch = stretch, .namehash = samehash})
                    .text,
                want);
          }
        }
      }
    }
  }
}

// Random inputs built to match often, each read whole and in short stretches
// by two threads, and with colliding hashes.
TEST(MatchPathTest, MatchesReferenceOnGeneratedInputs) {
  std::mt19937 rng(20261216);
  static const char* const kNames[] = {"A", "B", "C", "D", "", "a", "B\r", "-"};
  auto pick = [&](int most) {
    std::string text;
    int count = std::uniform_int_distribution<int>(0, most)(rng);
    for (int i = 0; i < count; ++i) {
      if (i > 0) text += ',';
      text += kNames[std::uniform_int_distribution<int>(0, 7)(rng)];
    }
    return text;
  };
  int matched = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::string> schemas;
    std::string text;
    int count = std::uniform_int_distribution<int>(1, 4)(rng);
    for (int i = 0; i < count; ++i) {
      std::string line = pick(4);
      schemas.push_back(line.empty() ? "," : line);
      text += schemas.back() + (round % 3 == 0 ? "\r\n" : "\n");
    }
    text += "\n";
    for (int i = std::uniform_int_distribution<int>(0, 5)(rng); i > 0; --i) {
      // Mostly a sub-schema's names split in two, sometimes anything.
      std::string names = schemas[std::uniform_int_distribution<int>(0, count - 1)(rng)];
      std::size_t at = rng() % 4 == 0 ? std::string::npos : names.find(',');
      if (at == std::string::npos || names.find_first_of("->") < at)
        text += pick(2) + "->" + pick(2) + "\n";
      else
        text += names.substr(0, at) + "->" + names.substr(at + 1) + "\n";
    }
    SCOPED_TRACE(text);
    std::string want = reference::report(text);
    reportresult one = reporttext(text);
    ASSERT_EQ(one.text, want);
    const std::size_t stretch = 1 + round % 9;
    ASSERT_EQ(reporttext(text, {.splitfrom = 0, .stretch = stretch}).text, want);
    ASSERT_EQ(reporttext(text, {.splitfrom = 0, .stretch = stretch, .namehash = samehash}).text,
              want);
    ASSERT_EQ(reporttext(text, {.gatefrom = 0}).text, want);
    if (one.path == verdictpath::matched) ++matched;
  }
  // Both paths must be well represented for the comparison to mean much.
  EXPECT_GT(matched, 600);
  EXPECT_LT(matched, 2400);
}

// Sub-schema lines long enough to be sorted by the places of their names:
// in order already, shuffled with repeats, with a comma at the end, and of
// empty names alone; each with a dependency that one of them settles, and
// one that none does. The gate looks into them too.
TEST(MatchPathTest, LongLinesAgreeWithTheReference) {
  std::vector<std::string> names;
  // Appended piece by piece: g++ 12 warns wrongly about "n" + std::string.
  for (int i = 0; i < 1500; ++i)
    names.push_back(std::string("n").append(std::to_string(10000 + i)));
  auto joined = [](const std::vector<std::string>& list) {
    std::string text;
    for (const std::string& name : list) text.append(text.empty() ? "" : ",").append(name);
    return text;
  };
  std::vector<std::string> shuffled = names;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  shuffled.insert(shuffled.end(), names.begin(), names.begin() + 100);
  const std::string lines[] = {joined(names), joined(shuffled), joined(names) + ",",
                               std::string(5000, ',')};
  const std::string deps[] = {"n10000->n10001\n", "n10000->q\n", "->\n"};
  for (const std::string& line : lines) {
    for (const std::string& dep : deps) {
      const std::string text = line + "\nn10000,n10001\n\n" + dep;
      SCOPED_TRACE(text.substr(0, 40) + "... " + dep);
      const std::string want = reference::report(text);
      EXPECT_EQ(reporttext(text).text, want);
      EXPECT_EQ(reporttext(text, {.splitfrom = 0, .stretch = 64, .gatefrom = 0}).text, want);
    }
  }
}

// Once changed() says the input changed, whenever that is, the match path
// settles nothing and stops asking at once: the reading of stretches, in one
// thread or two, and the table of dependencies left over all give up.
TEST(MatchPathTest, GivesUpOnceTheInputChanged) {
  // The dependencies in reverse order, so that all but one wait for the table.
  std::string text;
  // Appended piece by piece: g++ 12 warns wrongly about "A" + std::string.
  for (int i = 0; i < 300; ++i) text.append("A").append(std::to_string(i)).append(",B\n");
  text += "\n";
  for (int i = 299; i >= 0; --i) text.append("B->A").append(std::to_string(i)).append("\n");
  for (std::size_t split : {text.size() + 1, std::size_t{0}}) {
    SCOPED_TRACE(split);
    const reporttuning tuning{.splitfrom = split, .stretch = 512};
    std::atomic<int> asked{0};
    int turn = -1;  // the ask from which on the answer is true; none when negative
    auto changed = [&] {
      int n = asked++;
      return turn >= 0 && n >= turn;
    };
    reportsink sink([](std::string_view) { return true; });
    ASSERT_TRUE(matchecho(text, sink, tuning, changed));
    const int asks = asked.load();
    ASSERT_GT(asks, 10);
    for (turn = 0; turn < asks; ++turn) {
      asked = 0;
      EXPECT_FALSE(matchecho(text, sink, tuning, changed)) << turn;
      EXPECT_LE(asked.load(), turn + 3) << turn;
    }
  }
}

}  // namespace
