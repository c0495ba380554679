#include "workloads.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>

namespace {

// A name of fixed width, so that file sizes grow in step with n.
std::string name(char prefix, std::size_t i) {
  std::string digits = std::to_string(i);
  return prefix + std::string(digits.size() < 8 ? 8 - digits.size() : 0, '0') + digits;
}

// Appends a name to a comma-separated list.
void append(std::string& list, const std::string& item) {
  if (!list.empty()) list += ',';
  list += item;
}

std::string dep(const std::string& left, const std::string& right) { return left + "->" + right; }

struct blocks {
  std::vector<std::string> schemas, deps;
};

std::string lines(const blocks& b) {
  std::string text;
  for (const std::string& s : b.schemas) text += s + "\n";
  text += "\n";
  for (const std::string& d : b.deps) text += d + "\n";
  return text;
}

std::string backwards(std::string_view list) {
  std::vector<std::string_view> names;
  for (std::size_t from = 0;;) {
    std::size_t comma = list.find(',', from);
    names.push_back(list.substr(from, comma - from));
    if (comma == std::string_view::npos) break;
    from = comma + 1;
  }
  std::string out;
  for (auto it = names.rbegin(); it != names.rend(); ++it) append(out, std::string(*it));
  return out;
}

// Writes every other name list backwards and shuffles the lines of each
// block, so that neither the lines nor the names in them come sorted.
std::string unsorted(blocks b, std::uint32_t seed) {
  for (std::size_t i = 1; i < b.schemas.size(); i += 2) b.schemas[i] = backwards(b.schemas[i]);
  for (std::size_t i = 1; i < b.deps.size(); i += 2) {
    std::string_view d = b.deps[i];
    std::size_t arrow = d.find("->");
    b.deps[i] = dep(backwards(d.substr(0, arrow)), backwards(d.substr(arrow + 2)));
  }
  std::mt19937 rng(seed);
  std::shuffle(b.schemas.begin(), b.schemas.end(), rng);
  std::shuffle(b.deps.begin(), b.deps.end(), rng);
  return lines(b);
}

// Attributes a0 .. a(n-1), sub-schemas {ai, ai+1}, dependencies ai -> ai+1 and
// a closing a(n-1) -> a0 that only the whole chain, walked backwards, derives.
blocks ring(std::size_t n) {
  blocks b;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    b.schemas.push_back(name('a', i) + "," + name('a', i + 1));
    b.deps.push_back(dep(name('a', i), name('a', i + 1)));
  }
  b.deps.push_back(dep(name('a', n - 1), name('a', 0)));
  return b;
}

// Each dependency pi,qi -> ri lies inside its own sub-schema {pi, qi, ri}.
blocks embedded(std::size_t n) {
  blocks b;
  for (std::size_t i = 0; i < n; ++i) {
    std::string p = name('p', i), q = name('q', i), r = name('r', i);
    b.schemas.push_back(p + "," + q + "," + r);
    b.deps.push_back(dep(p + "," + q, r));
  }
  return b;
}

constexpr std::size_t kWidth = 8, kStep = 4, kReach = 40;

// Blocks of 8 attributes, each overlapping the next by 4. A chain di -> di+1
// runs inside the blocks; every fourth attribute also has a dependency
// di -> di+40, which only the chain across ten blocks derives.
blocks derived(std::size_t n) {
  blocks b;
  std::size_t m = std::max<std::size_t>(n * 4 / 5, kReach + 1);
  for (std::size_t k = 0; k * kStep + 1 < m; ++k) {
    std::string s;
    for (std::size_t i = k * kStep; i < std::min(m, k * kStep + kWidth); ++i)
      append(s, name('d', i));
    b.schemas.push_back(s);
  }
  for (std::size_t i = 0; i + 1 < m; ++i) {
    b.deps.push_back(dep(name('d', i), name('d', i + 1)));
    if (i % 4 == 0 && i + kReach < m) b.deps.push_back(dep(name('d', i), name('d', i + kReach)));
  }
  return b;
}

// Attributes w0 .. w(n-1) under shuffled names, blocks of 8 consecutive ones
// overlapping by 4, the cycle wi -> wi+1 and the closing w(n-1) -> w0.
blocks wide(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::size_t> perm(n);
  for (std::size_t i = 0; i < n; ++i) perm[i] = i;
  std::shuffle(perm.begin(), perm.end(), rng);
  auto w = [&](std::size_t i) { return name('w', perm[i]); };
  blocks b;
  for (std::size_t k = 0; k * kStep + 1 < n; ++k) {
    std::string s;
    for (std::size_t i = k * kStep; i < std::min(n, k * kStep + kWidth); ++i) append(s, w(i));
    b.schemas.push_back(s);
  }
  for (std::size_t i = 0; i + 1 < n; ++i) b.deps.push_back(dep(w(i), w(i + 1)));
  b.deps.push_back(dep(w(n - 1), w(0)));
  return b;
}

// The chain {ai, ai+1} with ai -> ai+1 inside it, then ai -> a(m-1) for each
// i, listed in `order`: each of these follows from the chain, and from the
// next one further along once that is known to hold.
blocks chain(std::size_t n, std::string_view order, std::uint32_t seed) {
  std::size_t m = std::max<std::size_t>(n / 2, 3);
  blocks b;
  for (std::size_t i = 0; i + 1 < m; ++i) {
    b.schemas.push_back(name('a', i) + "," + name('a', i + 1));
    b.deps.push_back(dep(name('a', i), name('a', i + 1)));
  }
  std::vector<std::size_t> from;
  for (std::size_t i = 0; i + 2 < m; ++i) from.push_back(i);  // farthest first
  if (order == "near") std::reverse(from.begin(), from.end());
  if (order == "middle") {
    // From the middle outwards, alternately nearer and farther.
    std::vector<std::size_t> mid;
    for (std::size_t k = 0; k < from.size(); ++k)
      mid.push_back(from[from.size() / 2 + (k % 2 ? (k + 1) / 2 : -(k / 2))] % from.size());
    from = mid;
  }
  if (order == "shuffled") std::shuffle(from.begin(), from.end(), std::mt19937(seed));
  for (std::size_t i : from) b.deps.push_back(dep(name('a', i), name('a', m - 1)));
  return b;
}

// A hub h in the probes {h, di, ui}, h -> di inside each; t sits alone, so
// the closing h -> t is lost, after a search that meets every probe. With
// `second`, a second hub g joins every probe and every left side, and each
// ui follows from a vi of its own, so that ui cannot be ruled out by name.
blocks hubfail(std::size_t n, bool second) {
  std::size_t m = std::max<std::size_t>(second ? n / 2 : n, 1);
  std::string hub = second ? "g,h" : "h";
  blocks b;
  for (std::size_t i = 0; i < m; ++i) {
    b.schemas.push_back(hub + "," + name('d', i) + "," + name('u', i));
    b.deps.push_back(dep(hub, name('d', i)));
    if (second) {
      b.schemas.push_back(name('u', i) + "," + name('v', i));
      b.deps.push_back(dep(name('v', i), name('u', i)));
    }
  }
  b.schemas.push_back("t");
  b.deps.push_back(dep(hub, "t"));
  return b;
}

// Probes {h, pi, ui} with h -> pi inside, and the sub-schemas {h, ti} after
// them all. Each h,pi -> ti holds only through the step on {h, ti}, which a
// search reaches after it has met every probe.
blocks hubcubic(std::size_t n) {
  std::size_t m = std::max<std::size_t>(n / 2, 1);
  blocks b;
  for (std::size_t i = 0; i < m; ++i) {
    b.schemas.push_back("h," + name('p', i) + "," + name('u', i));
    b.deps.push_back(dep("h", name('p', i)));
  }
  for (std::size_t i = 0; i < m; ++i) {
    b.schemas.push_back("h," + name('t', i));
    b.deps.push_back(dep("h," + name('p', i), name('t', i)));
  }
  return b;
}

// n equal sub-schemas and n equal dependencies between two others. With
// `mixed`, the equal sets come in different orders and with repeated names.
blocks dupschema(std::size_t n, bool mixed) {
  const char* schema[] = {"a,b,e", "e,b,a", "b,a,e,a"};
  const char* deps[] = {"a,e->b", "e,a->b", "a,a,e->b,e"};
  blocks b;
  b.schemas.push_back("c,d");
  for (std::size_t i = 0; i < n; ++i) {
    b.schemas.push_back(mixed ? schema[i % 3] : "a,b");
    b.deps.push_back(mixed ? deps[i % 3] : "a->b");
  }
  b.schemas.push_back("c,d");
  b.deps.push_back("c->d");
  return b;
}

// The attribute b in m sub-schemas of its own, then in {b, c}, and c in
// {ai, c} for each i; c -> b, ai -> c and ai -> b hold. Each ai -> b lies in
// no sub-schema, and that b shares one with another attribute is found past
// all of its own. With `alternate`, the sub-schemas of their own alternate
// between b0 and b1, which {b0, b1, c} holds, so that no two neighbours are
// equal.
blocks alone(std::size_t n, bool alternate) {
  std::size_t m = std::max<std::size_t>(n / 2, 1);
  auto b = [&](std::size_t i) { return name('b', alternate ? i % 2 : 0); };
  const std::string c = name('c', 0);
  blocks out;
  for (std::size_t i = 0; i < m; ++i) out.schemas.push_back(b(i));
  std::string shared = alternate ? b(0) + "," + b(1) : b(0);
  out.schemas.push_back(shared + "," + c);
  out.deps.push_back(dep(c, shared));
  for (std::size_t i = 0; i < m; ++i) {
    out.schemas.push_back(name('a', i) + "," + c);
    out.deps.push_back(dep(name('a', i), c));
  }
  for (std::size_t i = 0; i < m; ++i) out.deps.push_back(dep(name('a', i), b(i)));
  return out;
}

// Sources si with si -> ci inside {si, ci} and si -> h inside {si, h}, for
// one hub h, and h, ci -> ei inside {h, ci, ei}; si -> ei lies in no
// sub-schema. The hub lies in every search's Z and in the left sets of N/4
// dependencies and the sub-schemas of half the input. With `lost`, ei sits
// alone ({h, ci} holds the rest), so each si -> ei is lost after a search that
// holds the hub.
blocks hubjoin(std::size_t n, bool lost) {
  std::size_t m = std::max<std::size_t>(n / 4, 1);
  const std::string h = name('h', 0);
  blocks b;
  for (std::size_t i = 0; i < m; ++i) {
    const std::string s = name('s', i), c = name('c', i), e = name('e', i);
    b.schemas.push_back(s + "," + c);
    b.schemas.push_back(s + "," + h);
    if (lost) {
      b.schemas.push_back(h + "," + c);
      b.schemas.push_back(e);
    } else {
      b.schemas.push_back(h + "," + c + "," + e);
    }
    b.deps.push_back(dep(s, c));
    b.deps.push_back(dep(s, h));
    b.deps.push_back(dep(h + "," + c, e));
    b.deps.push_back(dep(s, e));
  }
  return b;
}

// A chain h0 -> h1 -> ... -> hk, each hj -> hj+1 inside {hj, hj+1}, and
// each hj in sub-schemas {hj, xi} of its own, one for each of N/4 sources in
// turn; sources si with si -> e inside {si, e} for an entry e, and targets
// ti with {hk, ti}. hk, si -> ti and si -> ti are lost: every search holds
// the whole chain. `hubchain`: k = min(100, N/32) and e = h0, so that each
// hub lies in N/(4k) sub-schemas of its own and a search fails only once
// they are all stepped. `fanchain` (`throughfan`): k = N/5, and e = g with
// g -> h0 inside {g, h0}, which no attribute of the chain leads to at once.
blocks sharedchain(std::size_t n, bool throughfan) {
  const std::size_t m = std::max<std::size_t>(n / 4, 1);
  const std::size_t k =
      throughfan ? std::max<std::size_t>(n / 5, 1) : std::clamp<std::size_t>(n / 32, 1, 100);
  auto link = [](std::size_t j) { return name('h', j); };
  const std::string entry = throughfan ? name('g', 0) : link(0);
  blocks b;
  if (throughfan) {
    b.schemas.push_back(entry + "," + link(0));
    b.deps.push_back(dep(entry, link(0)));
  }
  for (std::size_t j = 0; j < k; ++j) {
    b.schemas.push_back(link(j) + "," + link(j + 1));
    b.deps.push_back(dep(link(j), link(j + 1)));
  }
  for (std::size_t i = 0; i < m; ++i) {
    const std::string s = name('s', i), t = name('t', i);
    b.schemas.push_back(link(i % k) + "," + name('x', i));
    b.schemas.push_back(s + "," + entry);
    b.schemas.push_back(link(k) + "," + t);
    b.deps.push_back(dep(s, entry));
    b.deps.push_back(dep(link(k) + "," + s, t));
    b.deps.push_back(dep(s, t));
  }
  return b;
}

// k = max(2, N/1000) hubs aj, each in sub-schemas {aj, bi} with the same
// w = N/k attributes bi, and aj -> b0, ..., bw-1, derived by those steps.
// Each hub is a fan whose whole Z is grown once searches met it: that Z
// holds every bi, and each bi lies in a sub-schema of every hub. With
// `leading`, each bi -> ci inside {bi, ci}, and each bi, in k sub-schemas, is
// a fan met by every search of a hub; otherwise the bi lie in no left set.
blocks sharedwide(std::size_t n, bool leading) {
  const std::size_t k = std::max<std::size_t>(2, n / 1000);
  const std::size_t w = std::max<std::size_t>(1, n / k);
  blocks b;
  for (std::size_t j = 0; j < k; ++j) {
    const std::string hub = name('a', j);
    std::string right;
    for (std::size_t i = 0; i < w; ++i) {
      const std::string member = name('b', i);
      b.schemas.push_back(hub + "," + member);
      if (i > 0) right += ',';
      right += member;
    }
    b.deps.push_back(dep(hub, right));
  }
  for (std::size_t i = 0; leading && i < w; ++i) {
    const std::string member = name('b', i), next = name('c', i);
    b.schemas.push_back(member + "," + next);
    b.deps.push_back(dep(member, next));
  }
  return b;
}

// A random graph of 2N/5 attributes gi: 4N/5 sub-schemas {gu, gv}, each with
// gu -> gv inside it, then N/5 dependencies gx -> gy, where gy ends a walk of
// up to 30 random steps along those from gx. Most attributes lie on one
// cycle of them, from each member of which the same Z grows; a search from
// one reaches most of the graph before it meets what it wants.
blocks randgraph(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  const std::size_t nodes = std::max<std::size_t>(n * 2 / 5, 2);
  auto pick = [&](std::size_t k) {
    return std::uniform_int_distribution<std::size_t>(0, k - 1)(rng);
  };
  std::vector<std::vector<std::size_t>> next(nodes);
  blocks b;
  for (std::size_t i = 0; i < n * 4 / 5; ++i) {
    const std::size_t u = pick(nodes), v = pick(nodes);
    next[u].push_back(v);
    b.schemas.push_back(name('g', u) + "," + name('g', v));
    b.deps.push_back(dep(name('g', u), name('g', v)));
  }
  for (std::size_t i = 0; i < std::max<std::size_t>(n / 5, 1); ++i) {
    const std::size_t x = pick(nodes);
    std::size_t y = x;
    for (std::size_t steps = 1 + pick(30); steps > 0 && !next[y].empty(); --steps)
      y = next[y][pick(next[y].size())];
    b.deps.push_back(dep(name('g', x), name('g', y)));
  }
  return b;
}

// A square grid of about N/3 attributes xi_j: sub-schemas {xi_j, xi+1_j}
// and {xi_j, xi_j+1}, each with the dependency along it inside it, then
// for each attribute xi_j -> xi+a_j+b, a and b random up to 20, which only a
// path through the grid derives. The Z of each attribute is the part of the
// grid below and right of it, another for each; the dependencies verified
// before a search carry it further than it needs.
blocks grid(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  constexpr std::size_t kReach = 20;
  const auto side = static_cast<std::size_t>(std::sqrt(double(n) / 3)) + 2;
  auto x = [&](std::size_t i, std::size_t j) { return name('x', i * side + j); };
  auto step = [&] { return std::uniform_int_distribution<std::size_t>(0, kReach)(rng); };
  blocks b;
  for (std::size_t i = 0; i < side; ++i)
    for (std::size_t j = 0; j < side; ++j) {
      if (i + 1 < side) {
        b.schemas.push_back(x(i, j) + "," + x(i + 1, j));
        b.deps.push_back(dep(x(i, j), x(i + 1, j)));
      }
      if (j + 1 < side) {
        b.schemas.push_back(x(i, j) + "," + x(i, j + 1));
        b.deps.push_back(dep(x(i, j), x(i, j + 1)));
      }
    }
  for (std::size_t i = 0; i < side; ++i)
    for (std::size_t j = 0; j < side; ++j) {
      const std::size_t down = step(), right = step();
      if (i + down < side && j + right < side)
        b.deps.push_back(dep(x(i, j), x(i + down, j + right)));
    }
  return b;
}

// Sources si that each reach k (si -> k inside {si, k}), from which every
// ci follows, and ci -> ti inside {ci, ti}; si -> ti lies in no sub-schema.
// Every search meets all that k determines, each wanting another part of it.
// With `wide`, one dependency k -> c0, c1, ... inside one sub-schema gives
// them all; otherwise k -> ci inside {k, ci} for each i.
blocks fanout(std::size_t n, bool wide) {
  std::size_t m = std::max<std::size_t>(n / 4, 1);
  const std::string k = name('k', 0);
  blocks b;
  std::string all = k, right;
  for (std::size_t i = 0; i < m; ++i) {
    const std::string s = name('s', i), c = name('c', i), t = name('t', i);
    b.schemas.push_back(s + "," + k);
    b.schemas.push_back(c + "," + t);
    b.deps.push_back(dep(s, k));
    b.deps.push_back(dep(c, t));
    if (wide) {
      append(all, c);
      append(right, c);
    } else {
      b.schemas.push_back(k + "," + c);
      b.deps.push_back(dep(k, c));
    }
  }
  if (wide) {
    b.schemas.push_back(all);
    b.deps.push_back(dep(k, right));
  }
  for (std::size_t i = 0; i < m; ++i) b.deps.push_back(dep(name('s', i), name('t', i)));
  return b;
}

constexpr std::size_t kHubs = 20;

// Hubs h0 .. h19 (fewer below 80 dependencies, for the pass-by-pass
// version), each in a twentieth of m sub-schemas {hj, xi}, then the
// ring hj -> h(j+1) and, shuffled, m hub dependencies: every left set of two
// hubs with every other hub on the right, then of three, and so on. With
// `whole`, one sub-schema of all hubs comes last, and every hub dependency
// lies inside it; without, the pairs {hj, h(j+1)} hold the ring, and every
// other hub dependency follows from the ring alone.
blocks hubpairs(std::size_t n, bool whole, std::uint32_t seed) {
  std::size_t m = std::max<std::size_t>(n / 2, 1);
  const std::size_t hubs = std::clamp<std::size_t>(n / 4, 3, kHubs);
  auto h = [&](std::size_t j) { return name('h', j % hubs); };
  blocks b;
  for (std::size_t i = 0; i < m; ++i) b.schemas.push_back(h(i) + "," + name('x', i));
  std::string all;
  for (std::size_t j = 0; j < hubs; ++j) {
    append(all, h(j));
    if (!whole) b.schemas.push_back(h(j) + "," + h(j + 1));
    b.deps.push_back(dep(h(j), h(j + 1)));
  }
  if (whole) b.schemas.push_back(all);
  std::vector<std::string> hubdeps;
  for (std::size_t size = 2; size < hubs && hubdeps.size() < m; ++size) {
    for (std::uint32_t set = 0; set < (1u << hubs) && hubdeps.size() < m; ++set) {
      if (static_cast<std::size_t>(std::popcount(set)) != size) continue;
      std::string left;
      for (std::size_t j = 0; j < hubs; ++j)
        if (set >> j & 1) append(left, h(j));
      for (std::size_t j = 0; j < hubs && hubdeps.size() < m; ++j)
        if (!(set >> j & 1)) hubdeps.push_back(dep(left, h(j)));
    }
  }
  std::shuffle(hubdeps.begin(), hubdeps.end(), std::mt19937(seed));
  b.deps.insert(b.deps.end(), hubdeps.begin(), hubdeps.end());
  return b;
}

// Many sources, each needing a long chain of its own: source si has ci with
// it, reaches the chain's start k0 and needs the chain's end together with
// ci for its target ti. No search can borrow from another: the one family
// here whose cost grows with sources times chain length (see ARCHITECTURE.md).
blocks longchains(std::size_t n) {
  std::size_t len = std::max<std::size_t>(static_cast<std::size_t>(std::sqrt(double(n))), 2);
  std::size_t m = std::max<std::size_t>(n / 4, 1);
  blocks b;
  for (std::size_t i = 0; i + 1 < len; ++i) {
    b.schemas.push_back(name('k', i) + "," + name('k', i + 1));
    b.deps.push_back(dep(name('k', i), name('k', i + 1)));
  }
  std::string end = name('k', len - 1);
  for (std::size_t i = 0; i < m; ++i) {
    std::string s = name('s', i), c = name('c', i), t = name('t', i);
    b.schemas.push_back(s + "," + c + "," + name('k', 0));
    b.schemas.push_back(end + "," + c + "," + t);
    b.deps.push_back(dep(s, c + "," + name('k', 0)));
    b.deps.push_back(dep(end + "," + c, t));
    b.deps.push_back(dep(s, t));
  }
  return b;
}

// A short name: base 36, one to four characters.
std::string shortname(std::size_t i) {
  const char* digits = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string s;
  do {
    s += digits[i % 36];
    i /= 36;
  } while (i > 0);
  return s;
}

// One sub-schema of n short names in shuffled order, and one dependency
// between two of them.
blocks oneline(std::size_t n, std::uint32_t seed) {
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(seed));
  blocks b;
  b.schemas.emplace_back();
  for (std::size_t i : order) append(b.schemas.back(), shortname(i));
  b.deps.push_back(dep(shortname(0), shortname(n - 1)));
  return b;
}

// n sub-schemas of one short name each, and one dependency.
blocks tinylines(std::size_t n) {
  blocks b;
  for (std::size_t i = 0; i < n; ++i) b.schemas.push_back(shortname(i));
  b.deps.push_back(dep(shortname(0), shortname(0)));
  return b;
}

// The name hash as it was before it took a seed per run, for names of
// sixteen bytes: two rounds, one per word, then the final mix. Every step but
// the first round can be undone, which is what collide() uses.
constexpr std::uint64_t kGolden = 0x9e3779b97f4a7c15ULL;
constexpr std::uint64_t kMixA = 0xff51afd7ed558ccdULL;
constexpr std::uint64_t kMixB = 0xc4ceb9fe1a85ec53ULL;

std::uint64_t firstround(std::uint64_t w0) {
  std::uint64_t h = ((kGolden ^ 16) ^ w0) * kMixA;
  return h ^ (h >> 32);
}

std::uint64_t unseeded(std::string_view name) {
  std::uint64_t w0 = 0, w1 = 0;
  for (int i = 0; i < 8; ++i) {
    w0 |= std::uint64_t{static_cast<unsigned char>(name[i])} << (8 * i);
    w1 |= std::uint64_t{static_cast<unsigned char>(name[8 + i])} << (8 * i);
  }
  std::uint64_t h = (firstround(w0) ^ w1) * kMixB;
  h ^= h >> 29;
  h *= kGolden;
  return h ^ (h >> 32);
}

// The multiplicative inverse of an odd number modulo 2^64 (Newton's method).
constexpr std::uint64_t inverse(std::uint64_t a) {
  std::uint64_t x = a;
  for (int i = 0; i < 6; ++i) x *= 2 - a * x;
  return x;
}

// The second word that gives a name starting with w0 the unseeded hash t.
std::uint64_t secondword(std::uint64_t w0, std::uint64_t t) {
  std::uint64_t h = t ^ (t >> 32);
  h *= inverse(kGolden);
  std::uint64_t x = h;
  for (int i = 0; i < 3; ++i) x = h ^ (x >> 29);
  return (x * inverse(kMixB)) ^ firstround(w0);
}

// A byte a name may hold anywhere: not a separator, a line end or Ctrl-Z.
bool namebyte(unsigned char c) { return c > 0x20 && c != ',' && c != '-' && c != '>' && c != 0x7f; }

std::string word(std::uint64_t w) {
  std::string s(8, '\0');
  for (int i = 0; i < 8; ++i) s[i] = static_cast<char>(w >> (8 * i));
  return s;
}

// Sub-schemas {xi, yi} whose unseeded set hashes, the sums of their names'
// hashes, are all equal, and the dependencies xi -> yi in shuffled order, so
// that each one waits for the matcher's table. With a seed per run, the sums
// differ again.
blocks collide(std::size_t n, std::uint32_t seed) {
  std::mt19937_64 rng(seed);
  auto anyword = [&] {
    for (;;) {
      std::uint64_t w = rng();
      std::string s = word(w);
      if (std::all_of(s.begin(), s.end(), [](char c) { return namebyte(c); })) return w;
    }
  };
  const std::uint64_t sum = rng();
  blocks b;
  for (std::size_t i = 0; i < n; ++i) {
    for (;;) {
      std::string x = word(anyword()) + word(anyword());
      std::uint64_t y0 = anyword();
      std::uint64_t y1 = secondword(y0, sum - unseeded(x));
      std::string y = word(y0) + word(y1);
      if (!std::all_of(y.begin(), y.end(), [](char c) { return namebyte(c); })) continue;
      b.schemas.push_back(x + "," + y);
      b.deps.push_back(dep(x, y));
      break;
    }
  }
  // The first and the last stay in place, so that large inputs try matching.
  if (n > 2) std::shuffle(b.deps.begin() + 1, b.deps.end() - 1, rng);
  return b;
}

}  // namespace

const std::vector<std::string_view>& families() {
  static const std::vector<std::string_view> kFamilies = {
      "ring",     "embedded",   "derived",   "lost",      "wide",        "chainfwd",  "chainnear",
      "chainmid", "chainshuf",  "hubfail",   "hubtwo",    "hubcubic",    "dupschema", "dupmixed",
      "collide",  "longchains", "oneline",   "tinylines", "alonerep",    "alonealt",  "hubpairs",
      "hubwhole", "fanout",     "fanwide",   "hubjoin",   "hubjoinlost", "hubchain",  "fanchain",
      "sinkwide", "leadwide",   "randgraph", "grid"};
  return kFamilies;
}

const std::vector<std::string_view>& benchfamilies() {
  static const std::vector<std::string_view> kFamilies = {"ring", "embedded", "derived", "lost",
                                                          "wide"};
  return kFamilies;
}

std::string workload(std::string_view family, std::size_t n, std::uint32_t seed) {
  n = std::max<std::size_t>(n, 2);
  if (family == "ring") return unsorted(ring(n), seed);
  if (family == "embedded") return unsorted(embedded(n), seed);
  if (family == "wide") return unsorted(wide(n, seed), seed);
  if (family == "derived" || family == "lost") {
    blocks b = derived(n);
    if (family == "lost") {
      // x0 sits alone in its sub-schema: no projection derives it.
      b.schemas.push_back(name('x', 0));
      b.deps.push_back(dep(name('d', 0), name('x', 0)));
    }
    return unsorted(b, seed);
  }
  if (family == "chainfwd") return lines(chain(n, "far", seed));
  if (family == "chainnear") return lines(chain(n, "near", seed));
  if (family == "chainmid") return lines(chain(n, "middle", seed));
  if (family == "chainshuf") return unsorted(chain(n, "far", seed), seed);
  if (family == "hubfail") return lines(hubfail(n, false));
  if (family == "hubtwo") return lines(hubfail(n, true));
  if (family == "hubcubic") return lines(hubcubic(n));
  if (family == "dupschema") return lines(dupschema(n, false));
  if (family == "dupmixed") return lines(dupschema(n, true));
  if (family == "collide") return lines(collide(n, seed));
  if (family == "longchains") return lines(longchains(n));
  if (family == "oneline") return lines(oneline(n, seed));
  if (family == "tinylines") return unsorted(tinylines(n), seed);
  if (family == "alonerep") return lines(alone(n, false));
  if (family == "alonealt") return lines(alone(n, true));
  if (family == "hubpairs") return lines(hubpairs(n, false, seed));
  if (family == "hubwhole") return lines(hubpairs(n, true, seed));
  if (family == "fanout") return unsorted(fanout(n, false), seed);
  if (family == "fanwide") return unsorted(fanout(n, true), seed);
  if (family == "hubjoin") return unsorted(hubjoin(n, false), seed);
  if (family == "hubjoinlost") return unsorted(hubjoin(n, true), seed);
  if (family == "hubchain") return unsorted(sharedchain(n, false), seed);
  if (family == "fanchain") return unsorted(sharedchain(n, true), seed);
  if (family == "sinkwide") return unsorted(sharedwide(n, false), seed);
  if (family == "leadwide") return unsorted(sharedwide(n, true), seed);
  if (family == "randgraph") return unsorted(randgraph(n, seed), seed);
  if (family == "grid") return unsorted(grid(n, seed), seed);
  return {};
}
