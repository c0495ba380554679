#include "flatreader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>

#include "deps.h"
#include "engine.h"
#include "files.h"
#include "testsupport.h"

namespace {

std::string namelist(std::mt19937& rng, int n, int range) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    if (i > 0) s += ',';
    s += std::to_string(rng() % range);
  }
  return s;
}

// The echo the straightforward writer makes of `in`.
std::string straightecho(const input& in) {
  std::ostringstream echo;
  writereport(echo, in.schemas, in.deps);
  return echo.str();
}

// A report sink that keeps what it is given.
struct keptreport {
  std::string text;
  reportsink sink{[this](std::string_view block) {
    text += block;
    return true;
  }};
};

// The echo, the sets and the verdict of the flat path alone, with the bytes handed back
// on the way, against the straightforward reader and writer.
void expectflat(const std::string& text) {
  input in = parseinput(text);
  keptreport out;
  // First the whole input, step by step, as Ctrl-Z is looked for (the text
  // holds none); then the bytes read, which are spoilt at once: the reader
  // must never look at them again.
  std::string bytes = text;
  const std::size_t ctrlz = text.find('\x1a');
  // The steps of a megabyte before the one that holds Ctrl-Z.
  const std::size_t scanend = ctrlz == std::string::npos ? text.size() : ctrlz >> 20 << 20;
  std::size_t scanned = 0, last = 0;
  idlebytes done = [&](std::size_t from, std::size_t to) {
    EXPECT_LT(from, to);
    EXPECT_LE(to, bytes.size());
    if (scanned < scanend) {
      EXPECT_EQ(from, scanned);
      scanned = to;
      return;
    }
    EXPECT_EQ(from, last);
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(from),
              bytes.begin() + static_cast<std::ptrdiff_t>(to), '#');
    last = to;
  };
  nametable names;
  flatinput flat = parseflat(bytes, &out.sink, nullptr, done);
  // The names of the ids, from the bytes before they were spoilt.
  parseflat(text, nullptr, &names);
  out.sink.finish();
  EXPECT_EQ(out.text, straightecho(in));
  EXPECT_EQ(scanned, scanend);
  if (text.size() >= 3 << 20) {
    EXPECT_GT(last, text.size() / 2);
  }
  // Every set in name order, without repeats, and the verdict of the set-based input.
  std::vector<const attrset*> sets;
  for (const attrset& s : in.schemas) sets.push_back(&s);
  for (const f& d : in.deps) sets.insert(sets.end(), {&d.left, &d.right});
  ASSERT_EQ(sets.size() + 1, flat.start.size());
  for (std::size_t k = 0; k < sets.size(); ++k) {
    std::vector<std::string> got, want(sets[k]->begin(), sets[k]->end());
    for (std::uint32_t id : flat.set(k)) {
      ASSERT_LT(id, names.size());
      got.emplace_back(names[id]);
    }
    ASSERT_EQ(got, want) << "set " << k;
  }
  EXPECT_EQ(flatpreserving(flat), ispreserving(in.schemas, in.deps));
}

// The grammar's corners, where the reader cuts names at the commas it found
// while it looked for the line end: empty names, a comma that ends a list,
// the separator taken as two characters whatever follows it, CRs, lines
// without a separator or a line end, and lines of more commas than one scan
// keeps or longer than one step of it.
TEST(FlatReaderTest, CutsLinesAsTheStraightforwardReader) {
  const std::string many = [] {
    std::string s;
    for (int i = 0; i < 70; ++i) s.append("n").append(std::to_string(i % 40)).append(",");
    return s;
  }();
  const std::string rows[] = {
      "A,B\nB,C\n\nA->B\nB->C,\n",
      ",\n,,A\nA,,\n\n->,\n,->A\nA->,\n,A,->,B,\n",
      "A,B\n\nA>,B\nA-,,B\nA->,\nA>\nA-\nA-B->C\n>\n-\nABC,D\nA\n",
      "A\r\nB\rC,D\r\n\r\nA->B\rC\r\nD->A\r",
      "abcdefghijklmno,p\nabcdefghijklmnop,q,abcdefghijklmnopqrstuvwxyz012345\n\n"
      "abcdefghijklmnop->abcdefghijklmnopqrstuvwxyz012345,q\n"
      "abcdefghijklmn->abcdefghijklmnopqrstuvwxyz012345\n",
      many + "\n" + many + "x\n\n" + many + "->" + many + "\nn1->" + many + "n3\n",
  };
  for (const std::string& text : rows) {
    SCOPED_TRACE(testing::PrintToString(text));
    expectflat(text);
  }
}

// Sets far longer than the reader holds as views (one line of thousands of
// names, with repeats, in any order), next to short ones.
TEST(FlatReaderTest, LongSets) {
  std::mt19937 rng(7);
  const std::string rows[] = {
      namelist(rng, 6000, 9000) + "\n\n" + namelist(rng, 3, 9000) + "->" +
          namelist(rng, 5000, 9000) + "\n",
      namelist(rng, 5000, 10) + "\n" + namelist(rng, 2, 10) + "\n\n" + namelist(rng, 6000, 10) +
          "->1\n",
      [&] {
        std::string s;
        for (int i = 0; i < 300; ++i) s += namelist(rng, 1 + i % 5, 500) + "\n";
        s += namelist(rng, 5000, 600) + "\n\n";
        for (int i = 0; i < 300; ++i)
          s += namelist(rng, 1 + i % 3, 500) + "->" + namelist(rng, 2, 500) + "\n";
        return s + "->" + namelist(rng, 4500, 600) + "\n";
      }(),
  };
  for (const std::string& text : rows) {
    SCOPED_TRACE(text.substr(0, 40));
    expectflat(text);
  }
}

// An input of several megabytes is handed back as it is read, up to a Ctrl-Z
// far into it.
TEST(FlatReaderTest, HandsBackWhatItRead) {
  std::mt19937 rng(11);
  std::string text;
  while (text.size() < (3 << 20)) text += namelist(rng, 1 + rng() % 6, 100000) + "\n";
  text += "\n";
  for (int i = 0; i < 20000; ++i)
    text += namelist(rng, 2, 100000) + "->" + namelist(rng, 1, 100000) + "\n";
  text += namelist(rng, 9000, 100000) + "\n";
  expectflat(text);
  // A Ctrl-Z in the third megabyte ends the input there.
  text.insert(text.begin() + (2 << 20) + 12345, '\x1a');
  expectflat(text);
}

// The reading for the decision alone: the echo of the straightforward writer
// and its verdict; with a small dependency block, only the names that
// dependencies hold get ids.
void expectdecision(const std::string& text, bool fewdependencies) {
  input in = parseinput(text);
  keptreport out;
  idlebytes idle = [&](std::size_t from, std::size_t to) {
    EXPECT_LT(from, to);
    EXPECT_LE(to, text.size());
  };
  flatinput flat = parsefordecision(text, &out.sink, idle);
  out.sink.finish();
  EXPECT_EQ(out.text, straightecho(in));
  EXPECT_EQ(flatpreserving(flat), ispreserving(in.schemas, in.deps));
  attrset named;
  for (const f& d : in.deps) {
    named.insert(d.left.begin(), d.left.end());
    named.insert(d.right.begin(), d.right.end());
  }
  if (fewdependencies) {
    EXPECT_EQ(flat.nattrs, named.size());
    for (std::size_t k = 0; k < flat.nschemas; ++k) EXPECT_FALSE(flat.schema(k).empty());
  } else {
    EXPECT_EQ(flat.nschemas, in.schemas.size());
  }
}

// Many sub-schema lines of names that no dependency holds, before a few
// dependencies: the sub-schemas keep only the dependencies' names, and those
// left without any are dropped, whatever the line ends, repeats, empty names
// and names that begin others, in short lines and in lines of thousands of
// names.
TEST(FlatReaderTest, ReadsOnlyDependencyNamesWhenTheyAreFew) {
  std::mt19937 rng(5);
  std::string filler;
  for (int i = 0; i < 400; ++i) {
    filler += 'u';
    filler += std::to_string(i) + ",w" + std::to_string(i % 7) + "\n";
  }
  const std::string longline = namelist(rng, 6000, 9000) + ",a,,a,ab,b\n";
  const std::pair<std::string, bool> rows[] = {
      {filler + "a,b\nb,c\n\na->c\n", true},
      {filler + "a,u1\nu1,c\n\na->c\n", true},
      {"\n\r\n" + filler + "a,b,c\n\na,b->c\n\nu7->u8\n", true},
      {filler + "a,b\r\nb,c\r\n\r\na->c\r\nc->\r\n", true},
      {filler + "a\nb\n\n->a\na->b\n", true},
      {filler + "a\n\nb\n", true},
      {filler + "\n", false},
      {filler + longline + "b,c\n\na->c\n", true},
      {filler + longline + "\n,->b\n", true},
      {longline + filler + "c\n\n1->c\n", true},
      {filler + "a,b\n\na->b\n\x1a" + "more->c\n", true},
      {filler + longline + "\n" + namelist(rng, 4000, 9000) + "->a\n", false},
      {"a,b\n\na->b\n", false},
  };
  for (const auto& [text, few] : rows) {
    SCOPED_TRACE(text.substr(text.size() > 60 ? text.size() - 60 : 0));
    expectdecision(text, few);
  }
}

// Random inputs with a long sub-schema block over a small alphabet and a few
// dependencies: the verdict is the straightforward test's.
TEST(FlatReaderTest, DecidesAsTheFullReadingWithFewDependencies) {
  std::mt19937 rng(17);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const int schemas = std::uniform_int_distribution<int>(100, 200)(rng);
    for (int i = 0; i < schemas; ++i) {
      std::string line = randomnames(rng, 4, 1);
      text += (line.empty() ? "," : line) + "," + std::to_string(rng() % 50) + "\n";
    }
    text += "\n";
    const int deps = std::uniform_int_distribution<int>(1, 4)(rng);
    for (int i = 0; i < deps; ++i)
      text += randomnames(rng, 2, 0) + "->" + randomnames(rng, 2, 0) + "\n";
    SCOPED_TRACE(text);
    expectdecision(text, true);
  }
}

}  // namespace
