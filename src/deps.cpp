/*
 * Turns sets of names into one flatinput of dense ids, runs the closure or the preservation test
 * on it, and for the closure maps the ids back to names. Sets are told apart only by their
 * position, so the order of the add calls matters.
 */
#include "deps.h"

#include <string_view>
#include <unordered_map>
#include <utility>

#include "closure.h"
#include "engine.h"

namespace {

// Interns the names of attribute sets into the dense ids of a flatinput.
class flattener {
 public:
  void add(const attrset& set) {
    for (const std::string& name : set) {
      // A name keeps the id of its first appearance, so ids run from 0 without gaps and index
      // names_.
      auto [it, fresh] = ids_.try_emplace(name, static_cast<std::uint32_t>(names_.size()));
      if (fresh) names_.push_back(&name);
      flat_.ids.push_back(it->second);
    }
    flat_.closeset();
  }
  void add(const deplist& deps) {
    for (const f& rec : deps) {
      add(rec.left);
      add(rec.right);
    }
  }
  flatinput& flat() {
    flat_.nattrs = static_cast<std::uint32_t>(names_.size());
    return flat_;
  }
  const std::string& name(std::uint32_t id) const { return *names_[id]; }

 private:
  flatinput flat_;
  // The keys view the callers' strings and names_ points to them, so the added sets must outlive
  // this object.
  std::unordered_map<std::string_view, std::uint32_t> ids_;
  std::vector<const std::string*> names_;
};

}  // namespace

attrset lezaras(const deplist& deps, const attrset& x) {
  flattener in;
  in.add(deps);
  in.add(x);
  flatinput& flat = in.flat();
  // x is the last set; it is not part of the dependency list.
  std::span<const std::uint32_t> start = flat.set(flat.start.size() - 2);
  attrset result;
  for (std::uint32_t id : flatclosure(flat, start)) result.insert(in.name(id));
  return result;
}

bool ispreserving(const decomposition& schemas, const deplist& deps) {
  flattener in;
  for (const attrset& schema : schemas) in.add(schema);
  in.add(deps);
  flatinput& flat = in.flat();
  // The first nschemas sets are read as sub-schemas, hence added before the dependencies.
  flat.nschemas = static_cast<std::uint32_t>(schemas.size());
  return flatpreserving(std::move(flat));
}
