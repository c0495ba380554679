// Derivations read off one depth-first walk along the inside dependencies of
// one left member, without a search.
#ifndef DEPKEEPER_EXPLAINDESCENT_H_
#define DEPKEEPER_EXPLAINDESCENT_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "closure.h"
#include "flatinput.h"
#include "idlists.h"

// A step on sub-schema `schema` that adds the attribute `adds`.
struct descentstep {
  std::uint32_t schema, adds;
};

// The walk follows an edge a -> b, on sub-schema R, for every dependency
// {a} -> Y that lies inside R and every b in Y other than a. Each edge is a
// dependency of the input, so the closure of a holds everything below a in
// the walk's tree; a step on the sub-schema of any edge of the path from a
// Z that holds a path member adds any later member of the path that it
// holds. As in the walk of descent (descent.h), a right member b below a
// left member a lies in the Z of a, and so does one above a when the left
// set is {a}: the path from b down to a and the dependency make a cycle, so
// the closure of each member of the path holds all of it.
class descentderivations {
 public:
  static constexpr std::uint32_t kNone = 0xffffffff;

  // insideof[d] is the sub-schema that dependency d of `in` lies inside, or
  // kNone.
  descentderivations(const flatinput& in, std::span<const std::uint32_t> insideof);

  // Whether the walk derives dependency d of `in`: it has at most four left
  // members, and each right member outside the left set lies below one of
  // them, or above it when the left set is {a}. Its derivation takes at most
  // a step per edge of those paths. Down the tree, where a search that cites
  // the dependencies before it often finds a shorter derivation, the paths
  // may have kShortPath edges in all and, past kFewSteps edges, take
  // kFewSteps steps. Up the tree, closing a cycle, paths of kShortPath edges
  // are taken, and longer ones, as the one that closes a ring of
  // sub-schemas, while all the edges so taken stay within the number of
  // attributes: a search may find a far shorter way round a cycle with
  // chords. Asked once per dependency: which long ones are taken depends on
  // the order of the calls.
  bool derives(const flatinput& in, std::uint32_t d);
  // derives(in, d) where the calls before do not change it; nothing for a
  // long path up the tree, which only derives() in order can tell. Two
  // threads may ask at once, while nothing else is called.
  std::optional<bool> derivesanyorder(const flatinput& in, std::uint32_t d);
  static constexpr std::size_t kShortPath = 64;
  static constexpr std::size_t kFewSteps = 16;

  // After derives(in, d) held: the steps from the left set of d along the
  // paths to its right members, appended to `steps`. Each adds one member of
  // a path: the farthest, up to 16 edges, that the sub-schema of an edge of
  // the path holds together with the member reached, read back from the
  // right member down the tree; two steps in a row may share a sub-schema.
  void derivation(const flatinput& in, std::uint32_t d, std::vector<descentstep>& steps) {
    derivation(in, d, steps, marks_);
  }

  // What derivation() marks as it goes. With marks of its own, another
  // thread may read derivations off the walk beside derivation() and
  // witness(), while nothing else is called.
  struct marks {
    stamps z;  // Z, by the walk's numbers
    std::vector<std::uint32_t> targets;
  };
  marks newmarks() const { return {stamps(attr_.size()), {}}; }
  void derivation(const flatinput& in, std::uint32_t d, std::vector<descentstep>& steps, marks& m);

  // Whether the walk shows dependency d of `in` lost. S, the left set and all
  // that lies below its members in the walk's tree, lies in Z: each member
  // is reached as derivation() reaches one. When no sub-schema that holds a
  // member of closure(S) outside S meets S, and S holds every attribute of
  // closure(∅) that a sub-schema holds, no step grows S, so S is Z; d is
  // lost when its right set does not lie in it. `byschema` lists the
  // sub-schemas holding each attribute; `fc`, the closure under the
  // dependency list of `in`, is made here when first needed. Spends at most
  // about `room` and leaves in it what is left, nothing once it ran out, so
  // that all calls together cost about the first room given; false when it
  // cannot tell within it.
  bool loses(const flatinput& in, std::uint32_t d, const keyedlists& byschema,
             std::optional<fclosure>& fc, std::size_t& room);

  // After loses(in, d, ...) held: Z and the right members it misses, in no
  // particular order.
  void witness(const flatinput& in, std::uint32_t d, std::vector<std::uint32_t>& reached,
               std::vector<std::uint32_t>& missing);

  // Asks for the memory that derives() and derivation() of d read first:
  // prefetchspots for where its members lie in the walk, then, some calls
  // later, once that is in, prefetchpaths for the walk's arrays at its right
  // members, a path of 48 edges up from each. Only hints: nothing changes.
  void prefetchspots(const flatinput& in, std::uint32_t d) const;
  void prefetchpaths(const flatinput& in, std::uint32_t d) const;
  // The attributes are numbered anew: attribute a is to[a] from now on, in
  // the input the calls are given too.
  void renumber(std::span<const std::uint32_t> to);

 private:
  using u32 = std::uint32_t;

  bool below(u32 a, u32 b) const {
    return spot_[a].first <= spot_[b].first && spot_[b].first < spot_[a].end;
  }
  u32 pathlength(u32 a, u32 b, bool closes) const;
  u32 nearest(const flatinput& in, u32 d, u32 b) const;
  // What derives() finds before its budget: the answer, or the edges of a
  // long path up the tree that the budget decides.
  struct pathcheck {
    std::optional<bool> answer;
    std::size_t edges = 0;
  };
  pathcheck checkpaths(const flatinput& in, u32 d);
  std::size_t stepsdown(const flatinput& in, u32 d);
  void stepdown(const flatinput& in, u32 a, u32 b, std::vector<descentstep>& steps, marks& m);
  void stepup(const flatinput& in, u32 a, u32 b, std::vector<descentstep>& steps, marks& m);
  u32 hop(const flatinput& in, u32 p);
  void gather(const flatinput& in, u32 d, std::vector<u32>& members);
  bool stepcouldadd(const flatinput& in, const keyedlists& byschema, u32 a,
                    std::size_t& room) const;
  bool closedunder(const flatinput& in, const keyedlists& byschema, const fclosure& fc,
                   std::size_t& room) const;
  bool listbeyond(const flatinput& in);
  std::optional<bool> closedbyscans(const flatinput& in, const keyedlists& byschema,
                                    std::size_t& room);
  // An S of at least 1 / kLargeS of the attributes is first tried with
  // closedbyscans.
  static constexpr std::size_t kLargeS = 8;

  // Per attribute, the walk's numbers: those below a are numbered from first
  // up to before end (zero where the walk never went), and its depth.
  struct spot {
    u32 first, end, depth;
  };
  std::vector<spot> spot_;
  // By the walk's number, so that a chain lies in a row: the attribute, the
  // number of the one above it in the tree and the sub-schema of that edge,
  // its depth, and hop() of it (0 until first asked; two threads may find
  // it at once).
  std::vector<u32> attr_, parent_, schema_, depth_;
  std::vector<std::atomic<u32>> hop_;
  std::size_t budget_;  // edges still to be given to long paths up the tree
  marks marks_;         // derivation()'s own
  stamps smark_;        // S, by attribute (see loses)
  std::vector<u32> smembers_;
  std::optional<stamps> tmark_;  // T, by attribute (see closedbyscans)
  std::vector<u32> tmembers_;
};

#endif  // DEPKEEPER_EXPLAINDESCENT_H_
