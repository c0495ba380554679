// Attribute sets, their set operations and text form, and the dependency record f.
#ifndef DEPKEEPER_ATTRSET_H_
#define DEPKEEPER_ATTRSET_H_

#include <cstdint>
#include <iosfwd>
#include <set>
#include <string>
#include <vector>

// An ordered set of attribute names. std::less<std::string> compares bytes as
// unsigned values and sorts a proper prefix first, which is the report order.
using attrset = std::set<std::string>;

// A functional dependency: `left` determines `right`. The marker is carried
// along when records are copied and read by nobody.
struct f {
  attrset left;
  attrset right;
  std::int32_t marker = 0;
};

// The sub-schemas of a decomposition and the dependency list, in input order.
using decomposition = std::vector<attrset>;
using deplist = std::vector<f>;

// Inserts every member of b into a. Returns a.
attrset& unio(attrset& a, const attrset& b);

// Removes from a every member of b. Returns a. a and b may be the same set.
attrset& kul(attrset& a, const attrset& b);

// Returns a new set of the members of b that are also members of a.
attrset metsz(const attrset& a, const attrset& b);

// True when a and b hold exactly the same names.
bool isequal(const attrset& a, const attrset& b);

// True when every member of a is a member of b. Leaves a holding the union of
// a and b, so callers pass a scratch copy as a.
bool part(attrset& a, const attrset& b);

// The text form: the names in ascending order, separated by commas.
std::string fprintset(const attrset& a);

// Writes the text form of a to out, without a line end.
void printset(const attrset& a, std::ostream& out);

// Writes each record as "left->right" and a line end to out.
void print(const deplist& list, std::ostream& out);

#endif  // DEPKEEPER_ATTRSET_H_
