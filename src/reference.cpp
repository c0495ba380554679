#include "reference.h"

#include <sstream>
#include <vector>

#include "files.h"

namespace reference {

attrset lezaras(const deplist& deps, const attrset& x) {
  // Records still waiting to fire; a fired record leaves the list for good.
  std::vector<const f*> working;
  working.reserve(deps.size());
  for (const f& rec : deps) working.push_back(&rec);

  // Each iteration tests the left sets against `current`, the set as it stood
  // when the iteration began, and collects what fires into `next`.
  attrset current = x;
  for (;;) {
    attrset next = current;
    std::size_t kept = 0;
    for (const f* rec : working) {
      attrset scratch = rec->left;
      if (part(scratch, current)) {
        unio(next, rec->right);
      } else {
        working[kept++] = rec;
      }
    }
    working.resize(kept);
    if (isequal(current, next)) return next;
    current = std::move(next);
  }
}

bool ispreserving(const decomposition& schemas, const deplist& deps) {
  for (const f& rec : deps) {
    attrset z = rec.left;
    attrset snapshot;
    do {
      snapshot = z;
      for (const attrset& r : schemas) {
        attrset closure = lezaras(deps, metsz(z, r));
        unio(z, metsz(closure, r));
      }
    } while (!isequal(snapshot, z));
    attrset scratch = rec.right;
    if (!part(scratch, z)) return false;
  }
  return true;
}

std::string report(std::string_view bytes) {
  input in = parseinput(bytes);
  std::ostringstream out;
  writereport(out, in.schemas, in.deps);
  writeverdict(out, ispreserving(in.schemas, in.deps));
  return out.str();
}

}  // namespace reference
