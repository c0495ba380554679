/*
 * Whole-set operations built on the ordering of std::set; part combines unio with isequal, and
 * both print functions go through fprintset.
 */
#include "attrset.h"

#include <ostream>

attrset& unio(attrset& a, const attrset& b) {
  a.insert(b.begin(), b.end());
  return a;
}

attrset& kul(attrset& a, const attrset& b) {
  // With one set as both operands, the loop below would erase the element its own iterator stands
  // on.
  if (&a == &b) {
    a.clear();
    return a;
  }
  for (const std::string& name : b) a.erase(name);
  return a;
}

attrset metsz(const attrset& a, const attrset& b) {
  attrset result;
  for (const std::string& name : b) {
    // Names arrive in ascending order, so each belongs at the end and the hint spares a search.
    if (a.contains(name)) result.insert(result.end(), name);
  }
  return result;
}

bool isequal(const attrset& a, const attrset& b) { return a == b; }

// The union equals b only when a adds nothing: {A,C} with {A,B} gives {A,B,C}, so false.
bool part(attrset& a, const attrset& b) { return isequal(unio(a, b), b); }

std::string fprintset(const attrset& a) {
  std::string text;
  for (auto it = a.begin(); it != a.end(); ++it) {
    if (it != a.begin()) text += ',';
    text += *it;
  }
  return text;
}

void printset(const attrset& a, std::ostream& out) { out << fprintset(a); }

void print(const deplist& list, std::ostream& out) {
  for (const f& rec : list) {
    printset(rec.left, out);
    out << "->";
    printset(rec.right, out);
    out << '\n';
  }
}
