#include "workloads.h"

#include <algorithm>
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

std::string lines(const std::vector<std::string>& schemas, const std::vector<std::string>& deps) {
  std::string text;
  for (const std::string& s : schemas) text += s + "\n";
  text += "\n";
  for (const std::string& d : deps) text += d + "\n";
  return text;
}

// Attributes a0 .. a(n-1), sub-schemas {ai, ai+1}, dependencies ai -> ai+1 and
// a closing a(n-1) -> a0 that only the whole chain, walked backwards, derives.
std::string ring(std::size_t n) {
  std::vector<std::string> schemas, deps;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    schemas.push_back(name('a', i) + "," + name('a', i + 1));
    deps.push_back(name('a', i) + "->" + name('a', i + 1));
  }
  deps.push_back(name('a', n - 1) + "->" + name('a', 0));
  return lines(schemas, deps);
}

// Each dependency pi,qi -> ri lies inside its own sub-schema {pi, qi, ri}.
std::string embedded(std::size_t n) {
  std::vector<std::string> schemas, deps;
  for (std::size_t i = 0; i < n; ++i) {
    std::string p = name('p', i), q = name('q', i), r = name('r', i);
    schemas.push_back(p + "," + q + "," + r);
    deps.push_back(p + "," + q + "->" + r);
  }
  return lines(schemas, deps);
}

constexpr std::size_t kWidth = 8, kStep = 4, kReach = 40;

// Blocks of 8 attributes, each overlapping the next by 4. A chain di -> di+1
// runs inside the blocks; every fourth attribute also has a dependency
// di -> di+40, which only the chain across ten blocks derives.
void derived(std::size_t n, std::vector<std::string>& schemas, std::vector<std::string>& deps) {
  std::size_t m = std::max<std::size_t>(n * 4 / 5, kReach + 1);
  for (std::size_t b = 0; b * kStep + 1 < m; ++b) {
    std::string s;
    for (std::size_t i = b * kStep; i < std::min(m, b * kStep + kWidth); ++i)
      append(s, name('d', i));
    schemas.push_back(s);
  }
  for (std::size_t i = 0; i + 1 < m; ++i) {
    deps.push_back(name('d', i) + "->" + name('d', i + 1));
    if (i % 4 == 0 && i + kReach < m) deps.push_back(name('d', i) + "->" + name('d', i + kReach));
  }
}

// Attributes w0 .. w(n-1) under shuffled names, blocks of 8 consecutive ones
// overlapping by 4, the cycle wi -> wi+1 and the closing w(n-1) -> w0, all
// lines in shuffled order.
std::string wide(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::size_t> perm(n);
  for (std::size_t i = 0; i < n; ++i) perm[i] = i;
  std::shuffle(perm.begin(), perm.end(), rng);
  auto w = [&](std::size_t i) { return name('w', perm[i]); };
  std::vector<std::string> schemas, deps;
  for (std::size_t b = 0; b * kStep + 1 < n; ++b) {
    std::string s;
    for (std::size_t i = b * kStep; i < std::min(n, b * kStep + kWidth); ++i) append(s, w(i));
    schemas.push_back(s);
  }
  for (std::size_t i = 0; i + 1 < n; ++i) deps.push_back(w(i) + "->" + w(i + 1));
  deps.push_back(w(n - 1) + "->" + w(0));
  std::shuffle(schemas.begin(), schemas.end(), rng);
  std::shuffle(deps.begin(), deps.end(), rng);
  return lines(schemas, deps);
}

}  // namespace

const std::vector<std::string_view>& families() {
  static const std::vector<std::string_view> kFamilies = {"ring", "embedded", "derived", "lost",
                                                          "wide"};
  return kFamilies;
}

std::string workload(std::string_view family, std::size_t n, std::uint32_t seed) {
  n = std::max<std::size_t>(n, 2);
  if (family == "ring") return ring(n);
  if (family == "embedded") return embedded(n);
  if (family == "wide") return wide(n, seed);
  if (family == "derived" || family == "lost") {
    std::vector<std::string> schemas, deps;
    derived(n, schemas, deps);
    if (family == "lost") {
      // x0 sits alone in its sub-schema: no projection derives it.
      schemas.push_back(name('x', 0));
      deps.push_back(name('d', 0) + "->" + name('x', 0));
    }
    return lines(schemas, deps);
  }
  return {};
}
