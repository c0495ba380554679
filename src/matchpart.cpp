#include "matchpart.h"

#include <limits>

#include "names.h"

namespace {

// Cuts a name list into its sorted, distinct names. True when that changed
// nothing: the names were already in strict order and no comma ends the
// text, so the text itself is the normalised set.
// `text` lies in the line `scan` scanned, `from` bytes after its start.
bool cutnames(std::string_view text, std::size_t from, const linescan& scan,
              std::vector<std::string_view>& into) {
  into.clear();
  const char* p = text.data();
  const char* end = p + text.size();
  const char* start = p;
  bool ordered = true;
  auto add = [&](const char* stop) {
    std::string_view piece(start, static_cast<std::size_t>(stop - start));
    ordered = ordered && (into.empty() || before(into.back(), piece));
    into.push_back(piece);
    start = stop + 1;
  };
  if (!scan.overflow()) {
    // The commas are known: those that lie in the text.
    for (std::size_t k = 0; k < scan.count; ++k) {
      std::size_t at = scan.commas[k];
      if (at >= from && at < from + text.size()) add(p + (at - from));
    }
  } else {
    for (; p < end; ++p) {
      if (*p == ',') add(p);
    }
  }
  if (start < end) add(end);
  if (!ordered) {
    std::sort(into.begin(), into.end(), before);
    into.erase(std::unique(into.begin(), into.end(), same), into.end());
  }
  return ordered && (text.empty() || text.back() != ',');
}

// Writes the names of a set with commas between them.
void echo(const std::vector<std::string_view>& set, textbuf& to) {
  for (std::size_t i = 0; i < set.size(); ++i) {
    if (i > 0) to.put(',');
    to.put(set[i]);
  }
}

// The set of the one empty name, which echoes as an empty text.
bool emptyname(const std::vector<std::string_view>& set) {
  return set.size() == 1 && set[0].empty();
}

}  // namespace

// True when the echo of `line` can be written from the input: it is the
// line itself, its line end is the report's, and it joins the piece before
// it or there are at most one piece for every 64 bytes read so far, so that
// short lines cannot make a piece each.
inline bool matchpart::frominput(std::string_view line, bool verbatim, bool ownend,
                                 const pieces& to) const {
  return verbatim && ownend && (to.joins(line.data()) || to.list().size() * 64 <= seen_);
}

inline void matchpart::schema(std::string_view line, bool ownend) {
  if (line.size() >= kLongLine) return longschema(line, ownend);
  bool verbatim = cutnames(line, 0, scan_, left_);
  // The echo of a name list is never longer than the list.
  std::string_view text = emit(line, verbatim, ownend, schemas, line.size(),
                               [&](const char*) { echo(left_, echoes_); });
  if (unmatched || emptyname(left_)) return;
  const setref set{text.data(), static_cast<std::uint32_t>(text.size()), 0};
  if (!recentschemas_.repeats(set)) schemaref.push_back(set);
}

// A sub-schema line of kLongLine bytes or more: its names are sorted as
// their places in the line, 4 bytes a name instead of a view's 16. A line
// too long for a set's record is echoed and left to the engine.
void matchpart::longschema(std::string_view line, bool ownend) {
  if (line.size() > std::numeric_limits<std::uint32_t>::max()) {
    unmatched = true;
    longschemaat<std::size_t>(line, ownend);
  } else {
    longschemaat<std::uint32_t>(line, ownend);
  }
}

template <class Place>
void matchpart::longschemaat(std::string_view line, bool ownend) {
  const namesat names{line};
  std::vector<Place> at = names.places<Place>();
  // In strict order already, and no comma at the end: the line is its echo.
  bool verbatim =
      line.back() != ',' && std::adjacent_find(at.begin(), at.end(), [&](Place a, Place b) {
                              return !names.before(a, b);
                            }) == at.end();
  if (!verbatim) names.sortunique(at);
  std::string_view text = emit(line, verbatim, ownend, schemas, line.size(), [&](const char*) {
    for (std::size_t i = 0; i < at.size(); ++i) {
      if (i > 0) echoes_.put(',');
      echoes_.put(names.at(at[i]));
    }
  });
  if (unmatched || (at.size() == 1 && names.at(at[0]).empty())) return;
  const setref set{text.data(), static_cast<std::uint32_t>(text.size()), 0};
  if (!recentschemas_.repeats(set)) schemaref.push_back(set);
}

inline void matchpart::dependency(std::string_view line, bool ownend) {
  auto [left, right] = splitdependencyat(line, scan_.dash);
  bool leftverbatim = cutnames(left, 0, scan_, left_);
  bool rightverbatim =
      cutnames(right, right.empty() ? 0 : static_cast<std::size_t>(right.data() - line.data()),
               scan_, right_);
  // The separator must read "->" for the line to be its own echo.
  bool verbatim = leftverbatim && rightverbatim && left.size() + 2 <= line.size() &&
                  line.substr(left.size(), 2) == "->";
  std::size_t split = left.size();
  // Two bytes more at most: a missing separator or its second byte.
  std::string_view text =
      emit(line, verbatim, ownend, deps, line.size() + 2, [&](const char* from) {
        echo(left_, echoes_);
        split = static_cast<std::size_t>(echoes_.end() - from);
        echoes_.put("->");
        echo(right_, echoes_);
      });
  // A set's record holds 32-bit lengths.
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) unmatched = true;
  if (unmatched) return;
  // Both sides are sorted.
  if (std::includes(left_.begin(), left_.end(), right_.begin(), right_.end(), before)) return;
  if (emptyname(left_) || emptyname(right_)) {
    unmatched = true;
    return;
  }
  const setref set{text.data(), static_cast<std::uint32_t>(text.size()),
                   static_cast<std::uint32_t>(split)};
  if (!recentdeps_.repeats(set)) depref.push_back(set);
}

void matchpart::read(const char* p, const char* end) {
  if (const void* z = std::memchr(p, kCtrlZ, static_cast<std::size_t>(end - p))) {
    end = static_cast<const char*>(z);
    stopped = true;
  }
  while (p < end && state != readstate::done) {
    // A page ahead: the file's pages are scattered in memory, and a load
    // that reaches a new one waits unless it was asked for early.
    __builtin_prefetch(p + 4096);
    scanline(p, end, scan_);
    const cutline line =
        lineat({p, static_cast<std::size_t>(end - p)}, 0,
               scan_.lf ? static_cast<std::size_t>(scan_.lf - p) : std::string_view::npos);
    // The line end in the input is the report's own, so that a line echoed
    // as it stands can be written from the input with its line end.
    const char* stop = p + line.text.size();
    const char* next = p + line.next;
    const bool ownend = std::string_view(stop, static_cast<std::size_t>(next - stop)) == kLineEnd;
    seen_ += line.next;
    p = next;
    state = afterline(state, line.text.empty());
    if (state == readstate::schemas) schema(line.text, ownend);
    if (state == readstate::deps) dependency(line.text, ownend);
  }
}
