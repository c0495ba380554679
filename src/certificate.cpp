/*
 * Replays an explanation against the input held as sets of names and returns the first mismatch as
 * text, empty when nothing fails. Lengths and echoed sub-schemas come first, then the dependencies
 * in list order, and last the verdict. The status of a dependency picks which proof is replayed.
 * The order matters: indexes are used once the lengths have matched, and a derivation may cite
 * only lower-numbered dependencies, which have passed by then.
 */
#include "certificate.h"

#include <cstddef>
#include <span>

#include "reference.h"

namespace {

// Reads a list of the explanation as a set; false when it is not in strictly
// ascending name order, as the report writes lists.
bool readlist(const explanation& ex, std::span<const std::uint32_t> ids, attrset& into) {
  into.clear();
  for (std::uint32_t id : ids) {
    std::string name(ex.name(id));
    // The last name in the set is the largest so far, so comparing with it alone proves the order;
    // a repeated name fails too. On false `into` holds only the names read before, so callers use
    // it only after true.
    if (!into.empty() && !(*into.rbegin() < name)) return false;
    into.insert(std::move(name));
  }
  return true;
}

bool subset(const attrset& a, const attrset& b) {
  // part gets a copy, so the caller's set stays as it is.
  attrset scratch = a;
  return part(scratch, b);
}

// One sub-schema step: closure(Z ∩ R) ∩ R.
attrset stepof(const input& in, const attrset& z, const attrset& r) {
  return metsz(reference::lezaras(in.deps, metsz(z, r)), r);
}

// The least Z holding x that no sub-schema step grows, pass by pass.
attrset reach(const input& in, const decomposition& schemas, const attrset& x) {
  attrset z = x;
  // Size alone tells whether a pass changed z, because a pass only adds names. Later sub-schemas
  // in a pass already see what earlier ones gave; the last pass adds nothing.
  std::size_t before = 0;
  do {
    before = z.size();
    for (const attrset& r : schemas) unio(z, stepof(in, z, r));
  } while (z.size() != before);
  return z;
}

class checker {
 public:
  checker(const input& in, const explanation& ex) : in_(in), ex_(ex) {}

  std::string run() {
    const flatinput& flat = ex_.input();
    // The loops below index both sides with the same r and d, so the lengths must agree first.
    if (flat.nschemas != in_.schemas.size() || ex_.ndeps() != in_.deps.size())
      return "the lists have other lengths";
    attrset got;
    for (std::size_t r = 0; r < in_.schemas.size(); ++r)
      if (!readlist(ex_, flat.schema(r), got) || got != in_.schemas[r])
        return "sub-schema " + std::to_string(r) + " is echoed wrong";
    bool anylost = false;
    for (std::size_t d = 0; d < in_.deps.size(); ++d) {
      std::string why = dependency(d);
      if (!why.empty()) return "dependency " + std::to_string(d) + ": " + why;
      anylost = anylost || ex_.status(d) == depstatus::lost;
    }
    // The two flags must be opposites, so equal values are the error: true with a lost dependency,
    // or false with none lost.
    if (ex_.preserving() == anylost) return "the verdict does not follow the reasons";
    if (ex_.preserving() != reference::ispreserving(in_.schemas, in_.deps))
      return "the verdict differs from the reference";
    return {};
  }

 private:
  std::string dependency(std::size_t d) {
    const f& dep = in_.deps[d];
    attrset got;
    if (!readlist(ex_, ex_.input().left(d), got) || got != dep.left) return "left set echoed wrong";
    if (!readlist(ex_, ex_.input().right(d), got) || got != dep.right)
      return "right set echoed wrong";
    const bool trivial = subset(dep.right, dep.left);
    // Ends as the lowest index of a sub-schema holding both sides, or stays at the number of
    // sub-schemas when none does. With left {a}, right {b} and sub-schemas {a, c}, {a, b}, {a, b,
    // c} it is 1.
    std::size_t first = in_.schemas.size();
    attrset both = dep.left;
    unio(both, dep.right);
    for (std::size_t r = 0; r < in_.schemas.size() && first == in_.schemas.size(); ++r)
      if (subset(both, in_.schemas[r])) first = r;
    // A status must be the simplest that fits: trivial goes before inside, and both go before
    // derived and lost.
    switch (ex_.status(d)) {
      case depstatus::trivial:
        return trivial ? "" : "called trivial";
      case depstatus::inside:
        if (trivial) return "trivial, called inside";
        return ex_.schema(d) == first ? "" : "not inside the first sub-schema named";
      case depstatus::derived:
        if (trivial || first < in_.schemas.size()) return "trivial or inside, called derived";
        return derived(d);
      case depstatus::lost:
        if (trivial || first < in_.schemas.size()) return "trivial or inside, called lost";
        return lost(d);
    }
    return "no status";
  }

  std::string derived(std::size_t d) {
    const f& dep = in_.deps[d];
    attrset z = dep.left, adds;
    for (std::size_t k = 0; k < ex_.nsteps(d); ++k) {
      const derivstep s = ex_.step(d, k);
      const std::string at = "step " + std::to_string(k) + ": ";
      // Empty steps and steps repeating a name of Z are refused, so each accepted step makes Z
      // larger.
      if (!readlist(ex_, s.adds, adds) || adds.empty()) return at + "adds no list in order";
      if (!metsz(z, adds).empty()) return at + "adds what Z holds";
      if (s.by == derivstep::kind::schema) {
        if (s.source >= in_.schemas.size()) return at + "no such sub-schema";
        if (!subset(adds, stepof(in_, z, in_.schemas[s.source])))
          return at + "adds what the sub-schema does not give";
      } else {
        // Citing only lower numbers keeps citations from running in a circle.
        if (s.source >= d) return at + "cites a dependency that is not earlier";
        // A lost dependency proves nothing here, and a trivial one has nothing to add: its right
        // set lies in a left set that Z must already hold.
        const depstatus cited = ex_.status(s.source);
        if (cited != depstatus::derived && cited != depstatus::inside)
          return at + "cites a dependency neither derived nor inside";
        const f& e = in_.deps[s.source];
        if (!subset(e.left, z)) return at + "cites a dependency whose left set is not in Z";
        if (!subset(adds, e.right)) return at + "adds what the cited right set lacks";
      }
      unio(z, adds);
    }
    return subset(dep.right, z) ? "" : "the right set is not reached";
  }

  std::string lost(std::size_t d) {
    const f& dep = in_.deps[d];
    attrset reached, missing, repair;
    if (!readlist(ex_, ex_.reached(d), reached) || !readlist(ex_, ex_.missing(d), missing) ||
        !readlist(ex_, ex_.repair(d), repair))
      return "a list out of order";
    if (!subset(dep.left, reached)) return "Z lacks the left set";
    for (const attrset& r : in_.schemas)
      if (!subset(stepof(in_, reached, r), reached)) return "a sub-schema grows Z";
    // This equality implies the two tests before it; they run first and give a more exact message.
    if (reached != reach(in_, in_.schemas, dep.left)) return "Z is not what the sub-schemas reach";
    // Something must be missing, or the dependency would be preserved. With left {a}, right {b, c}
    // and reached {a, b}, the missing set is {c} and the repair {a, c}.
    attrset lacking = dep.right;
    kul(lacking, reached);
    if (missing.empty() || missing != lacking) return "the missing names are wrong";
    attrset want = dep.left;
    if (repair != unio(want, missing)) return "the repair is not the left set and the missing";
    // The repair joins a copy of the sub-schemas, and the search starts again from the left set,
    // so the claim is tested by the same passes.
    decomposition repaired = in_.schemas;
    repaired.push_back(repair);
    if (!subset(dep.right, reach(in_, repaired, dep.left)))
      return "the repair does not preserve it";
    return {};
  }

  const input& in_;
  const explanation& ex_;
};

}  // namespace

std::string checkcertificate(const input& in, const explanation& ex) {
  return checker(in, ex).run();
}
