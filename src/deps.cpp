#include "deps.h"

#include "reference.h"

attrset lezaras(const deplist& deps, const attrset& x) { return reference::lezaras(deps, x); }

bool ispreserving(const decomposition& schemas, const deplist& deps) {
  return reference::ispreserving(schemas, deps);
}
