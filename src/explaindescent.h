// Derivations read off one depth-first walk along the inside dependencies of
// one left member, without a search.
#ifndef DEPKEEPER_EXPLAINDESCENT_H_
#define DEPKEEPER_EXPLAINDESCENT_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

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
  // may have kShortPath edges in all, and their derivation kFewSteps steps
  // when they have more edges, steps in a row on one sub-schema counted as
  // one. Up the tree, closing a cycle, paths of
  // kShortPath edges are taken, and longer ones, as the one that closes a
  // ring of sub-schemas, while all the edges so taken stay within the number
  // of attributes: a search may find a far shorter way round a cycle with
  // chords. Asked once per dependency: which long ones are taken depends on
  // the order of the calls.
  bool derives(const flatinput& in, std::uint32_t d);
  static constexpr std::size_t kShortPath = 64;
  static constexpr std::size_t kFewSteps = 16;

  // After derives(in, d) held: the steps from the left set of d along the
  // paths to its right members, appended to `steps`. Each adds one member of
  // a path, the farthest of the next few that the sub-schema of an edge of
  // the path holds together with the member reached; two steps in a row may
  // share a sub-schema.
  void derivation(const flatinput& in, std::uint32_t d, std::vector<descentstep>& steps);

  // The attributes are numbered anew: attribute a is to[a] from now on, in
  // the input the calls are given too.
  void renumber(std::span<const std::uint32_t> to);

 private:
  using u32 = std::uint32_t;

  bool below(u32 a, u32 b) const { return first_[a] <= first_[b] && first_[b] < end_[a]; }
  u32 pathlength(u32 a, u32 b, bool closes) const;
  void pathdown(u32 b);
  void pathup(u32 a, u32 b);
  u32 reach(const flatinput& in, u32 p);
  void stepalong(const flatinput& in, bool down, std::vector<descentstep>& steps);

  // Per attribute, the walk's numbers: those below a are numbered from
  // first_[a] up to before end_[a]; zero where the walk never went.
  std::vector<u32> first_, end_;
  // By the walk's number, so that a chain lies in a row: the attribute, the
  // number of the one above it in the tree and the sub-schema of that edge,
  // its depth, and how far up the tree that sub-schema holds each attribute
  // from it on (0 until first asked).
  std::vector<u32> attr_, parent_, schema_, depth_;
  std::vector<std::uint8_t> reach_;
  std::size_t budget_;     // edges still to be given to long paths
  stamps zmark_;           // Z, by the walk's numbers
  std::vector<u32> path_;  // by the walk's numbers
  std::vector<descentstep> scratch_;
};

#endif  // DEPKEEPER_EXPLAINDESCENT_H_
