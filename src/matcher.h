// The matcher: settles dependencies by finding a sub-schema with exactly
// their names, on the echoed text of the match path.
#ifndef DEPKEEPER_MATCHER_H_
#define DEPKEEPER_MATCHER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "hash.h"
#include "matchpart.h"

// True when the names of the echoed dependency `dep` (left and right side
// together) are exactly the names of the echoed sub-schema `schema`.
bool sameset(std::string_view schema, const setref& dep);

// Matches dependencies to sub-schemas, taking the stretches of the input in
// order. Most inputs that match list the sub-schemas in the order of their
// dependencies, so each dependency is tried first against the sub-schema
// after the last one matched; the ones that fail wait for a hash table of
// order-free set hashes, and every hit is confirmed name by name, so the
// verdict never rests on a hash.
class matcher {
 public:
  // `hash` hashes one name; null for hashname.
  explicit matcher(hashfn hash) : hash_(hash ? hash : hashname) {}

  // Takes the next stretch, which must outlive the matcher. All sub-schemas
  // come before all dependencies.
  void add(const matchpart& part);

  // True when every dependency left over matches some sub-schema. Gives up
  // with false once changed(), when given and asked now and then, is true.
  bool resolve(const std::function<bool()>& changed = {}) const;

 private:
  const setref& schema(std::size_t g) const;
  std::uint64_t sethash(std::string_view a, std::string_view b) const;

  hashfn hash_;
  std::vector<const matchpart*> parts_;  // the stretches with sub-schemas
  std::vector<std::size_t> first_{0};    // the index of each one's first sub-schema
  std::size_t at_ = 0, in_ = 0;          // the sub-schema to try next
  std::vector<const setref*> misses_;
  bool unmatched_ = false;
};

#endif  // DEPKEEPER_MATCHER_H_
