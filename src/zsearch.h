// The search for one dependency: grows Z from its left set by sub-schema steps.
#ifndef DEPKEEPER_ZSEARCH_H_
#define DEPKEEPER_ZSEARCH_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bits.h"
#include "closure.h"
#include "components.h"
#include "flatinput.h"
#include "idlists.h"
#include "keptsets.h"
#include "pages.h"
#include "waitlists.h"

// What a search found out about its dependency.
enum class searchresult { preserved, lost, unsettled };

// The sub-schemas that hold each attribute, in ascending order.
keyedlists schemasbyattribute(const flatinput& in);

// Searches one dependency at a time; sets up its closure, components and
// marks once, on construction, and keeps closures it met more than once for
// the searches after.
class zsearch {
 public:
  // The work of a step's first try without the closure of Z (see step).
  static constexpr std::size_t kSoon = 64;

  // `verified` marks the dependencies known to be preserved at the start.
  // `in` must outlive the search. `soon` replaces kSoon, for tests.
  zsearch(const flatinput& in, std::span<const std::uint8_t> verified, std::size_t soon = kSoon);

  // Lets the searches from now on use d, which must be known to be preserved.
  void verify(std::uint32_t d);

  // Announces that d will be searched, before any search; a left set that
  // shares its representative with another's makes the whole Z grown from
  // that representative worth keeping.
  void expect(std::uint32_t d);

  // Grows Z from the left set of d until it holds the right set or is closed;
  // gives up with `unsettled` once the work passes `budget`.
  searchresult derive(std::uint32_t d, std::size_t budget);

  // Where the search of d stands in a good order of searches: lower for
  // dependencies whose left set lies further down the chains of
  // single-attribute dependencies (their components are numbered sinks
  // first), so that a search along a chain finds the dependencies further
  // along verified already.
  std::uint32_t rank(std::uint32_t d) const;

  // The dependencies not verified at the start, by rank and by id within
  // one rank; listed on construction, handed out once.
  pagesvector<std::uint32_t> takeopen() { return std::move(open_); }

 private:
  using u32 = std::uint32_t;
  struct cacheentry {
    u32 seen = 0;
    std::optional<u32> at;  // in cached_
  };

  struct memoentry {
    std::size_t spent = 0;  // the work of the searches through it so far
    std::size_t tried = 0;  // the largest budget a computation was given
    std::optional<u32> at;  // in memo_
    std::size_t lists = 0;  // the length of its members' lists of sub-schemas
  };
  // What meeting a fan attribute led to (see meetfan).
  enum class meeting { nothing, preserved, rewalk };

  std::optional<searchresult> frommemo(u32 d, u32 key, memoentry& m, std::size_t budget);
  void remember(u32 a, memoentry& m, std::size_t budget);
  u32 representative(std::span<const u32> x) const;
  pagesvector<u32> ranked(std::span<const std::uint8_t> verified) const;
  searchresult grow(std::size_t budget);
  bool inz(u32 a) const { return jointime_[a] > zstart_ || skipped(a); }
  bool ineu(u32 a) const { return hasbit(eu_, a); }
  // In Z with the members of E ∩ U, which Z holds implicitly.
  bool inzoreu(u32 a) const { return ineu(a) || inz(a); }
  bool isfan(u32 a) const { return hasbit(fan_, a); }
  bool haskept(u32 a) const { return hasbit(kept_, a); }
  meeting meetfan(u32 a);
  bool take(u32 a, const memoentry& m);
  bool skipped(u32 a) const { return takenfan_ && memo_.has(takenat_, a); }
  void rememberfans();
  // The attribute whose whole Z is kept for a's, which is the same.
  u32 zkey(u32 a) const { return samez_.empty() ? a : samez_[a]; }
  u32 expected(u32 a) const { return (expected_[a / 32] >> (a % 32 * 2)) & 3; }
  bool wanted(u32 a) const {
    if (many_) return ymark_->has(a);
    for (u32 i = 0; i < nfew_; ++i)
      if (few_[i] == a) return true;
    return false;
  }
  void unwant(u32 a) {
    if (many_) ymark_->unset(a);
    for (u32 i = 0; i < nfew_; ++i)
      if (few_[i] == a) few_[i] = kNoAttribute;
  }
  void addz(u32 a);
  void startsearch(std::span<const u32> left, std::span<const u32> right);
  bool markreach();
  bool overbudget() const { return work_ + fc_->work() > workend_; }
  void useverified(u32 a);
  void step(u32 r);
  bool closestep(std::size_t limit);
  bool cachedstep(u32 r);
  bool onecomponent(u32 r, u32 c);
  void keep(cacheentry& e, u32 a);

  const flatinput& in_;
  const std::size_t soon_;  // see kSoon

  std::unique_ptr<fclosure> fc_;
  componentmap comps_;
  // Next, so that the room of their temporaries goes to the arrays after.
  pagesvector<u32> open_;
  packedlists byschema_;  // the sub-schemas of each attribute, ascending
  // A bit per attribute in E ∩ U, and two per attribute for the searches
  // announced with it as representative, or as the zkey of theirs, up to
  // two (see expect).
  std::vector<std::uint64_t> eu_, expected_;
  // A bit per attribute from which much grows at once (fanattributes); the
  // ones this search met without a whole Z kept, and those whose whole Z is
  // to be grown before the next search.
  std::vector<std::uint64_t> fan_;
  // A bit per attribute whose whole Z is kept in memo_: a search that meets
  // it, or one from which the same Z grows, can take that Z in (see meetfan).
  std::vector<std::uint64_t> kept_;
  std::vector<u32> fansmet_, fansdue_;
  std::span<const u32> right_;  // the right set of the search
  std::size_t rightinz_ = 0;    // the members of right_ before it are in Z
  waitlists waiting_;           // the verified dependencies
  // The wanted attributes of this search: up to four in a list, more marked.
  static constexpr u32 kNoAttribute = ~u32{0};
  std::array<u32, 4> few_{};
  u32 nfew_ = 0;
  bool many_ = false;
  std::unique_ptr<stamps> ymark_;  // made for the first search that wants more
  pagesvector<u32> hqueue_;        // Z outside E ∩ U in the order it joined
  std::vector<u32> start_;         // a step's start
  // A step's members of R outside Z, and their marks when there are more
  // than a few (made for the first such step).
  static constexpr std::size_t kFewMissing = 8;
  std::vector<u32> missing_;
  std::unique_ptr<stamps> mmark_;
  // The clock at each attribute's joining Z, which ticks once per join, and
  // at each sub-schema's last step, which takes the time of the last join
  // before it. It goes back only to zero, with all times, before a search
  // that could run past its end; so older searches' times are all earlier,
  // and Z holds the attributes that joined after its search started.
  pagesvector<std::uint32_t> steptime_, jointime_;
  std::uint32_t clock_ = 0, zstart_ = 0;
  // The whole Z of a fan that this search took in at once (see take): its
  // fan, and its number in memo_, whose members are in Z and whose
  // sub-schemas are not walked; and the clock at the last take after the
  // walk had begun, before which every step is old.
  std::optional<u32> takenfan_;
  u32 takenat_ = 0;
  std::uint32_t rewalk_ = 0;
  std::size_t walked_ = 0;  // the sub-schemas the walk of this search read
  std::size_t yleft_ = 0;
  std::size_t work_ = 0;     // beside the closures' own
  std::size_t workend_ = 0;  // the work at which the search passes its budget
  std::unordered_map<u32, cacheentry> cache_;
  keptsets cached_;
  std::size_t unkept_ = 0;  // the size of the closures cached_ had no room for
  bool cachefull_ = false;  // see keep
  // Whole Z grown from single attributes met by more than one search: an
  // entry for the zkey of each representative of more than one (see
  // expected_), and for each fan met.
  std::unordered_map<u32, memoentry> memos_;
  // The lowest attribute from which the same Z grows as from each (see
  // samez); empty when each is the only one.
  pagesvector<u32> samez_;
  keptsets memo_;
  // The closure of Z under all dependencies, once a search needed it.
  stamps fmark_;
  bool fknown_ = false;
};

#endif  // DEPKEEPER_ZSEARCH_H_
