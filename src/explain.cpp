#include "explain.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "bits.h"
#include "closure.h"
#include "components.h"
#include "depsets.h"
#include "explaindescent.h"
#include "explainsearch.h"
#include "flatreader.h"
#include "hubschemas.h"
#include "idlists.h"
#include "names.h"
#include "parallel.h"

#ifndef DEPKEEPER_ONE_THREAD
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#endif

namespace {

using u32 = std::uint32_t;

// The sub-schemas holding each attribute, ascending.
keyedlists schemasof(const flatinput& in) {
  return makelists(in.nattrs, [&](auto emit) {
    for (u32 r = 0; r < in.nschemas; ++r)
      for (u32 a : in.schema(r)) emit(a, r);
  });
}

// Numbers the attributes anew in the order of `walked`, the components of
// `in`: components in their order (sinks first), and inside a component in
// the order of a walk along its dependencies of one left member, so that the
// attributes a search meets one after the other, along the chains of
// dependencies, lie near each other in memory; their names follow that
// order in the table, and the long ones in `store`, for the same reason when
// they are written.
// Returns the components under the new ids, in the same order; `descent`,
// when given, takes the new ids too.
componentmap renumber(flatinput& in, nametable& names, std::vector<char>& store,
                      walkedcomponents walked, descentderivations* descent) {
  // The long names are copied into the store, in the new order; the table
  // holds the short ones itself.
  std::size_t size = 0;
  for (u32 a = 0; a < in.nattrs; ++a)
    if (!nametable::holdsinline(names[a])) size += names[a].size();
  // Reserved whole, the store never moves while the views into it are made.
  store.reserve(size);
  nametable renamed;
  renamed.reserve(in.nattrs);
  // The attribute that takes new id k is walked.order[k].
  for (u32 a : walked.order) {
    std::string_view name = names[a];
    if (!nametable::holdsinline(name)) {
      const std::size_t at = store.size();
      store.insert(store.end(), name.begin(), name.end());
      name = std::string_view(store.data() + at, name.size());
    }
    renamed.push_back(name);
  }
  names = std::move(renamed);
  std::vector<u32> to(in.nattrs);
  for (u32 k = 0; k < in.nattrs; ++k) to[walked.order[k]] = k;
  walked.order = {};
  if (descent) descent->renumber(to);
  componentmap comps = std::move(walked.comps);
  {
    std::vector<u32> of(in.nattrs);
    for (u32 a = 0; a < in.nattrs; ++a) of[to[a]] = comps.of[a];
    comps.of = packedids(of, comps.size.size());
  }
  for (u32& id : in.ids) id = to[id];
  return comps;
}

}  // namespace

// Hands the dependencies [from, to) out: their steps and lost lists move to
// outsteps_ and outlists_, and the others gathered since the last call are
// dropped, but for those of the dependencies `later`, after the run, which
// stay for a run of their own. Holds only while no handler runs.
void explanation::publish(std::size_t from, std::size_t to, std::span<const std::uint32_t> later) {
  if (later.empty()) {
    steps_.swap(outsteps_);
    steppool_.swap(outsteppool_);
    steps_.clear();
    steppool_.clear();
  } else {
    outsteps_.clear();
    outsteppool_.clear();
    for (std::size_t d = from; d < to; ++d)
      if (entries_[d].status == depstatus::derived) movesteps(d, outsteps_, outsteppool_);
    std::vector<stepentry> kept;
    std::vector<std::uint32_t> keptpool;
    for (std::uint32_t d : later)
      if (entries_[d].status == depstatus::derived) movesteps(d, kept, keptpool);
    steps_.swap(kept);
    steppool_.swap(keptpool);
  }
  outlists_.clear();
  outpool_.clear();
  for (std::size_t d = from; d < to; ++d)
    if (entries_[d].status == depstatus::lost) entries_[d].b = movelists(d, outlists_, outpool_);
  if (later.empty()) {
    // Kept with their room, which the next run fills again.
    lists_.clear();
    pool_.clear();
    return;
  }
  std::vector<listentry> kept;
  std::vector<std::uint32_t> keptpool;
  for (std::uint32_t d : later)
    if (entries_[d].status == depstatus::lost) entries_[d].a = movelists(d, kept, keptpool);
  lists_.swap(kept);
  pool_.swap(keptpool);
}

// Copies the three lost lists of d to the end of `lists` and `pool`; returns
// where they start in `lists`.
std::size_t explanation::movelists(std::size_t d, std::vector<listentry>& lists,
                                   std::vector<std::uint32_t>& pool) const {
  const std::size_t first = lists.size();
  for (std::size_t k = 0; k < 3; ++k) {
    const listentry& l = lists_[entries_[d].a + k];
    lists.push_back({pool.size(), l.size});
    pool.insert(pool.end(), pool_.begin() + static_cast<std::ptrdiff_t>(l.at),
                pool_.begin() + static_cast<std::ptrdiff_t>(l.at + l.size));
  }
  return first;
}

// Copies the steps of d, and what they add, to the end of `steps` and `pool`.
void explanation::movesteps(std::size_t d, std::vector<stepentry>& steps,
                            std::vector<std::uint32_t>& pool) {
  entry& e = entries_[d];
  const std::size_t first = steps.size();
  for (std::size_t k = 0; k < e.b; ++k) {
    stepentry s = steps_[e.a + k];
    const auto adds = steppool_.begin() + static_cast<std::ptrdiff_t>(s.adds);
    s.adds = pool.size();
    pool.insert(pool.end(), adds, adds + static_cast<std::ptrdiff_t>(s.nadds));
    steps.push_back(s);
  }
  e.a = first;
}

namespace {

// Calls a handler for the runs handed to it, on a second thread when asked
// and one can be had, so that a run is written while the next is searched.
// A run handed over stays untouched until wait() returns.
class handover {
 public:
  handover(const explanation& ex, const explainedrun& each, handing how) : ex_(ex), each_(each) {
#ifndef DEPKEEPER_ONE_THREAD
    if (how != handing::beside || !each) return;
    try {
      thread_ = std::jthread([this] { serve(); });
    } catch (const std::system_error&) {
      // Then the runs are handed out between searches.
    }
#else
    (void)how;
#endif
  }

  handover(const handover&) = delete;
  handover& operator=(const handover&) = delete;

#ifndef DEPKEEPER_ONE_THREAD
  // Stops the second thread once the run it writes is done, also when the
  // search failed with a run still waiting.
  ~handover() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
  }

  // Until the run handed last is done; what the handler threw leaves here.
  void wait() {
    if (!thread_.joinable()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return !full_; });
    if (failed_) std::rethrow_exception(std::exchange(failed_, nullptr));
  }

  void hand(std::size_t from, std::size_t to) {
    if (!thread_.joinable()) {
      each_(ex_, from, to);
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      from_ = from;
      to_ = to;
      full_ = true;
    }
    changed_.notify_all();
  }
#else
  void wait() {}
  void hand(std::size_t from, std::size_t to) { each_(ex_, from, to); }
#endif

 private:
#ifndef DEPKEEPER_ONE_THREAD
  void serve() {
    for (;;) {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return full_ || stop_; });
      if (stop_) return;
      const std::size_t from = from_, to = to_;
      lock.unlock();
      std::exception_ptr failed;
      try {
        each_(ex_, from, to);
      } catch (...) {
        failed = std::current_exception();
      }
      lock.lock();
      failed_ = failed;
      full_ = false;
      lock.unlock();
      changed_.notify_all();
    }
  }
#endif

  const explanation& ex_;
  const explainedrun& each_;
#ifndef DEPKEEPER_ONE_THREAD
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t from_ = 0, to_ = 0;  // the run handed last
  bool full_ = false;              // it is not done yet
  bool stop_ = false;
  std::exception_ptr failed_;
  std::jthread thread_;  // last, so that it is joined before the rest goes
#endif
};

}  // namespace

// Fills an explanation whose input and names are in place: every dependency in
// input order, each search citing only dependencies before it.
class explainer {
 public:
  explainer(explanation& out, const explainedrun& each, handing how = handing::between,
            std::size_t window = kExplainWindow, std::size_t hold = kExplainHold)
      : window_(window),
        hold_(hold),
        out_(out),
        each_(each),
        hand_(out, each, how),
        in_(out.in_),
        byschema_(schemasof(in_)),
        amark_(in_.nattrs) {}

  void run() {
    out_.entries_.resize(in_.ndeps());
    // The empty first run, written while the reasons are found; an input
    // without dependencies has only that one, at the end.
    std::size_t start = 0;
    if (in_.ndeps() > 0) handout(start, 0);
    const std::size_t open = classifyall();
    std::size_t size = 16;
    while (size < 2 * open) size *= 2;
    searched_.assign(size, 0);
    if (in_.ndeps() <= window_) {
      inorder();
    } else {
      for (std::size_t from = 0; from < in_.ndeps(); from += window_)
        window(static_cast<u32>(from), static_cast<u32>(std::min(in_.ndeps(), from + window_)));
    }
    hand_.wait();
  }

 private:
  // Finds the reason of every dependency that needs no search, and when any
  // needs one, makes the search; tells how many need one.
  std::size_t classifyall() {
    if (in_.ndeps() > window_) return classifywindowed();
    std::size_t open = 0;
    u32 d = 0;
    for (; d < in_.ndeps() && open == 0; ++d) open += classify(d);
    if (open == 0) return 0;
    // The searches need the components. An input searched in input order
    // finds them beside the rest of the reasons, from the first dependency
    // that needs a search on, so that one with nothing to search never pays
    // for them.
    walkedcomponents walked;
    auto walk = [&] { walked = findcomponents(); };
    auto rest = [&] {
      for (; d < in_.ndeps(); ++d) open += classify(d);
    };
    if (in_.ndeps() < kBesideFrom) {
      rest();
      walk();
    } else {
      together(walk, rest);
    }
    makesearch(std::move(walked));
    return open;
  }

  // classifyall for an input searched in windows. What the walk along the
  // inside dependencies derives may leave nothing to search, and then the
  // components are never needed.
  std::size_t classifywindowed() {
    std::size_t open = classifyinparts();
    if (open == 0) return 0;
    open -= derivebydescent();
    if (open == 0) {
      closure_.reset();
      return 0;
    }
    makesearch(findcomponents());
    return open;
  }

  walkedcomponents findcomponents() {
    // The closure that derivebydescent made, when it did, serves here too.
    if (!closure_) closure_.emplace(in_);
    walkedcomponents walked = walkcomponents(in_, *closure_);
    closure_.reset();
    return walked;
  }

  // Classifies every dependency as classify does, in parts that threads of
  // their own take on a long list; those whose rarest member is a hub follow
  // in input order, as a repeat among hubs takes the answer of its first.
  // Tells how many need a search.
  std::size_t classifyinparts() {
    const u32 n = static_cast<u32>(in_.ndeps());
    const std::size_t parts = n < kSplitFrom ? 1 : kParts;
    std::vector<std::vector<std::pair<u32, u32>>> hubs(parts);
    std::vector<std::size_t> open(parts, 0);
    inparts(parts, [&](std::size_t k) {
      open[k] = classifyrange(bound(n, parts, k, kAhead), bound(n, parts, k + 1, kAhead), hubs[k]);
    });
    std::size_t all = std::accumulate(open.begin(), open.end(), std::size_t{0});
    for (const auto& part : hubs)
      for (auto [d, pick] : part) all += classifybyhub(d, pick);
    return all;
  }
  // Where part k of `parts` of n items starts, a multiple of `step` but at
  // the end.
  static u32 bound(u32 n, std::size_t parts, std::size_t k, u32 step = 1) {
    if (k == parts) return n;
    return static_cast<u32>(partstart(n, parts, k) / step * step);
  }
  // Tasks cut into parts take at most this many.
  const std::size_t kParts = partsfor(8);
  static constexpr u32 kSplitFrom = u32{1} << 15;

  // classify on [from, to), with marks of its own for the trivial test; a
  // dependency whose rarest member is a hub is left in `hubs`, with that
  // member.
  std::size_t classifyrange(u32 from, u32 to, std::vector<std::pair<u32, u32>>& hubs) {
    std::optional<stamps> mark;
    auto marks = [&]() -> stamps& {
      if (!mark) mark.emplace(in_.nattrs);
      return *mark;
    };
    std::size_t open = 0;
    for (u32 d = from; d < to; ++d) {
      if (d % kAhead == 0) readahead(d, std::min(to, d + kAhead));
      const auto [needs, hub] = classifyunlesshub(d, marks);
      open += needs;
      if (hub) hubs.emplace_back(d, *hub);
    }
    return open;
  }

  // The sub-schema each dependency lies inside, or insidepaths::kNone.
  std::vector<u32> insideof() const {
    std::vector<u32> schemaof(in_.ndeps(), insidepaths::kNone);
    for (u32 d = 0; d < in_.ndeps(); ++d)
      if (out_.entries_[d].status == depstatus::inside)
        schemaof[d] = static_cast<u32>(out_.entries_[d].a);
    return schemaof;
  }

  // An input searched in windows first takes, without a search, the
  // derivations that one walk along its inside dependencies of one left
  // member gives, and the dependencies it shows lost; tells how many.
  // Smaller inputs are searched, each dependency citing the ones before it,
  // which gives the shorter derivations a reader wants.
  std::size_t derivebydescent() {
    descent_.emplace(in_, insideof());
    bydescent_.assign(in_.ndeps() / 64 + 1, 0);
    std::size_t taken = 0;
    const std::vector<std::vector<asked>> rest = derivesanyorder(taken);
    // The walk shows some lost too, at a cost linear in the input in all.
    std::size_t room = in_.ids.size();
    for (const std::vector<asked>& part : rest) {
      for (const asked& a : part) {
        if (!a.inorder || !descent_->derives(in_, a.d)) {
          if (room == 0 || !descent_->loses(in_, a.d, byschema_, closure_, room)) continue;
          out_.entries_[a.d].status = depstatus::lost;
        }
        setbit(bydescent_, a.d);
        ++taken;
      }
    }
    return taken;
  }

  // A dependency left open that the walk does not derive whatever the order
  // of the asking, and whether it is to be asked in order.
  struct asked {
    u32 d;
    bool inorder;
  };

  // Marks in bydescent_ the dependencies left open that the walk derives
  // whatever the order of the asking, and counts them in `taken`; the rest,
  // in input order, by part. Parts that threads of their own take on a long
  // list each cover whole words of bydescent_.
  std::vector<std::vector<asked>> derivesanyorder(std::size_t& taken) {
    const u32 n = static_cast<u32>(in_.ndeps());
    const std::size_t parts = n < kSplitFrom ? 1 : kParts;
    std::vector<std::vector<asked>> rest(parts);
    std::vector<std::size_t> derived(parts, 0);
    auto open = [&](u32 e) { return out_.entries_[e].status == depstatus::derived; };
    inparts(parts, [&](std::size_t k) {
      for (u32 d = bound(n, parts, k, 64); d < bound(n, parts, k + 1, 64); ++d) {
        prefetchdescent(d, open);
        if (!open(d)) continue;
        const std::optional<bool> derives = descent_->derivesanyorder(in_, d);
        if (derives && *derives) {
          setbit(bydescent_, d);
          ++derived[k];
        } else {
          rest[k].push_back({d, !derives});
        }
      }
    });
    taken += std::accumulate(derived.begin(), derived.end(), std::size_t{0});
    return rest;
  }
  bool bydescent(u32 d) const { return !bydescent_.empty() && hasbit(bydescent_, d); }

  // The walk's memory of each dependency taken from it lies at a random
  // place: it is asked for kSpotsAhead dependencies ahead of d, where it
  // lies kPathsAhead ahead, when `taken` holds for that dependency.
  static constexpr u32 kSpotsAhead = 16, kPathsAhead = 8;
  template <class Taken>
  void prefetchdescent(u32 d, Taken taken) const {
    if (d + kSpotsAhead < in_.ndeps() && taken(d + kSpotsAhead))
      descent_->prefetchspots(in_, d + kSpotsAhead);
    if (d + kPathsAhead < in_.ndeps() && taken(d + kPathsAhead))
      descent_->prefetchpaths(in_, d + kPathsAhead);
  }

  // Renumbers the attributes by their components and makes the search.
  void makesearch(walkedcomponents walked) {
    // The first run reads the ids and names that the renumbering changes.
    hand_.wait();
    componentmap comps = renumber(out_.in_, out_.names_, out_.namestore_, std::move(walked),
                                  descent_ ? &*descent_ : nullptr);
    byschema_ = {};  // the search keeps its own
    hubs_.reset();
    hubdeps_ = {};
    search_.emplace(in_, std::move(comps));
    search_->inside(insideof());
    if (in_.ndeps() > window_) search_->skipunreachable();
  }

  // Inputs of fewer dependencies find their components after their reasons,
  // in one thread: a second one costs more than it saves.
  static constexpr std::size_t kBesideFrom = std::size_t{1} << 15;
  // Dependencies are handed out in runs of this many, whose steps are then
  // dropped: a writer that takes them keeps only a run's steps in memory.
  static constexpr std::size_t kRun = 4096;
  // Searches every dependency in input order, each citing any inside or
  // derived one before it.
  void inorder() {
    std::size_t from = 0;
    for (u32 d = 0; d < in_.ndeps(); ++d) {
      if (out_.entries_[d].status == depstatus::derived) {
        if (const u32 first = firstequal(d); first != d) {
          repeat(first, d);
        } else {
          explainone(d);
        }
      }
      settle(d);
      if (d + 1 - from == kRun || held() >= hold_) handout(from, d + 1);
    }
    if (from < in_.ndeps() || in_.ndeps() == 0) handout(from, in_.ndeps());
  }

  // The steps and lost lists found since the last run was handed out,
  // counted with their members; the same whether runs are handed out or all
  // kept.
  std::size_t held() const { return heldnow() - since_; }
  std::size_t heldnow() const {
    return out_.steps_.size() + out_.steppool_.size() + out_.pool_.size();
  }

  // Explains the dependencies [from, to). Those to be searched go in the
  // order of search_->nearness, until the steps held reach hold_; each may
  // cite the inside ones before it, the derived ones of earlier windows and
  // those of this one found before it.
  void window(u32 from, u32 to) {
    order_.clear();
    repeats_.clear();
    for (u32 d = from; d < to; ++d) {
      if (search_) {
        if (d + kAhead < to) search_->allowahead(d + kAhead, false);
        if (d + kAhead / 2 < to) search_->allowahead(d + kAhead / 2, true);
      }
      const depstatus s = out_.entries_[d].status;
      if (s == depstatus::inside || bydescent(d)) settle(d);
      if (s != depstatus::derived || bydescent(d)) continue;
      if (const u32 first = firstequal(d); first != d) {
        repeats_.emplace_back(first, d);
      } else {
        order_.push_back(d);
      }
    }
    std::sort(order_.begin(), order_.end(),
              [&](u32 d, u32 e) { return search_->nearness(d) < search_->nearness(e); });
    std::size_t done = 0;
    for (; done < order_.size() && held() < hold_; ++done) {
      explainone(order_[done]);
      settle(order_[done]);
    }
    const auto rest = order_.begin() + static_cast<std::ptrdiff_t>(done);
    std::sort(order_.begin(), rest);
    std::sort(rest, order_.end());
    inputorder(from, to, {order_.data(), done});
  }

  // Explains what a window left, its repeats and the searches past `done`
  // (in order_ after it, ascending), in input order, and hands [from, to)
  // out, in runs when the steps found here reach hold_. `done` lists the
  // window's dependencies already searched, ascending; those after a run
  // keep their steps. A window that only the walk explains is cut into
  // parts: other threads make the derivations of all but the first, while
  // this one takes the first.
  void inputorder(u32 from, u32 to, std::span<const u32> done) {
    since_ = heldnow();
    place at{from, done.size(), 0};
    const std::size_t parts =
        descent_ && order_.empty() && repeats_.empty() ? std::min(kParts, (to - from) / kPart) : 1;
    if (parts > 1) {
      if (ahead_.size() < parts - 1) ahead_.resize(parts - 1);
      auto start = [&](std::size_t k) { return from + bound(to - from, parts, k); };
      inparts(parts, [&](std::size_t k) {
        if (k == 0) {
          inputorder(from, start(1), to, done, at);
        } else {
          makeahead(ahead_[k - 1], start(k), start(k + 1));
        }
      });
      for (std::size_t k = 1; k < parts; ++k)
        takeahead(ahead_[k - 1], start(k), start(k + 1), to, at);
    } else {
      inputorder(from, to, to, done, at);
    }
    handout(at.from, to);
  }
  // A window's part has at least this many dependencies.
  static constexpr std::size_t kPart = kRun / 2;

  // Where inputorder is: the first dependency not handed out, the next
  // search in order_ and the next repeat in repeats_.
  struct place {
    std::size_t from, next, rep;
  };

  // The derivations of the walk for some dependencies, made on a thread of
  // their own (see makeahead): per dependency from `from` on, the end of its
  // steps.
  struct madeahead {
    u32 from = 0;
    std::vector<std::size_t> end;
    std::vector<explanation::stepentry> steps;
    std::vector<u32> pool;
    std::optional<descentderivations::marks> marks;
  };

  // The part [from, upto) of inputorder's window, which ends at `to`.
  void inputorder(u32 from, u32 upto, u32 to, std::span<const u32> done, place& at) {
    for (u32 d = from; d < upto; ++d) {
      // The walk's memory is read ahead for the derivations made here.
      if (descent_) prefetchdescent(d, [&](u32 e) { return bydescent(e); });
      if (at.next < order_.size() && order_[at.next] == d) {
        explainone(d);
        settle(d);
        ++at.next;
      } else if (at.rep < repeats_.size() && repeats_[at.rep].second == d) {
        repeat(repeats_[at.rep].first, d);
        settle(d);
        ++at.rep;
      } else if (bydescent(d)) {
        descentone(d);
      }
      if (held() >= hold_ && d + 1 < to)
        handout(at.from, d + 1,
                done.subspan(std::upper_bound(done.begin(), done.end(), d) - done.begin()));
    }
  }

  // The part [from, upto) of a window, which ends at `to`, whose derivations
  // `ahead` made: each run's steps are copied from there in one go, before
  // the run is handed out.
  void takeahead(const madeahead& ahead, u32 from, u32 upto, u32 to, place& at) {
    std::size_t copied = 0, taken = 0;  // ahead.steps before `copied` are in out_
    auto poolat = [&](std::size_t k) {
      return k < ahead.steps.size() ? ahead.steps[k].adds : ahead.pool.size();
    };
    auto copy = [&] {
      const std::size_t frompool = poolat(copied), topool = poolat(taken);
      const std::size_t first = out_.steps_.size(), base = out_.steppool_.size();
      out_.steps_.insert(out_.steps_.end(),
                         ahead.steps.begin() + static_cast<std::ptrdiff_t>(copied),
                         ahead.steps.begin() + static_cast<std::ptrdiff_t>(taken));
      for (std::size_t k = first; k < out_.steps_.size(); ++k)
        out_.steps_[k].adds = out_.steps_[k].adds - frompool + base;
      out_.steppool_.insert(out_.steppool_.end(),
                            ahead.pool.begin() + static_cast<std::ptrdiff_t>(frompool),
                            ahead.pool.begin() + static_cast<std::ptrdiff_t>(topool));
      copied = taken;
    };
    for (u32 d = from; d < upto; ++d) {
      if (bydescent(d) && out_.entries_[d].status == depstatus::derived) {
        const std::size_t end = ahead.end[d - ahead.from];
        out_.entries_[d] = {depstatus::derived, out_.steps_.size() + (taken - copied), end - taken};
        taken = end;
      } else if (bydescent(d)) {
        descentone(d);
      }
      const std::size_t uncopied = taken - copied + poolat(taken) - poolat(copied);
      if (held() + uncopied >= hold_ && d + 1 < to) {
        copy();
        handout(at.from, d + 1);
      }
    }
    copy();
  }

  // The derivations that the walk gives the dependencies [from, to), on a
  // thread of its own beside descentone and its witnesses: with marks of
  // its own, and the steps' names sorted without the ranks, which only the
  // first part's thread changes.
  void makeahead(madeahead& ahead, u32 from, u32 to) {
    if (!ahead.marks) ahead.marks.emplace(descent_->newmarks());
    ahead.from = from;
    ahead.end.assign(to - from, 0);
    ahead.steps.clear();
    ahead.pool.clear();
    std::vector<descentstep> walk;
    for (u32 d = from; d < to; ++d) {
      prefetchdescent(d, [&](u32 e) { return bydescent(e); });
      if (bydescent(d) && out_.entries_[d].status == depstatus::derived) {
        walk.clear();
        descent_->derivation(in_, d, walk, *ahead.marks);
        appendsteps(walk, ahead.steps, ahead.pool,
                    [&](std::vector<u32>& pool, std::size_t at, std::size_t n) {
                      sortbynames({pool.data() + at, n});
                    });
      }
      ahead.end[d - from] = ahead.steps.size();
    }
  }

  // The first dependency with the sets of d, which is d unless an earlier
  // one has them; d is remembered when the search of d is to follow.
  u32 firstequal(u32 d) {
    const std::size_t mask = searched_.size() - 1;
    std::size_t i = depsethash(in_, d) & mask;
    for (; searched_[i] != 0; i = (i + 1) & mask)
      if (samedepsets(in_, searched_[i] - 1, d, amark_)) return searched_[i] - 1;
    searched_[i] = d + 1;
    return d;
  }

  // The reason of d is final: later searches may cite it when it holds.
  void settle(u32 d) {
    const depstatus s = out_.entries_[d].status;
    if (s == depstatus::lost) out_.preserving_ = false;
    if (search_ && (s == depstatus::inside || s == depstatus::derived)) search_->allow(d);
  }

  // Without a handler, the steps and lists of every dependency are kept.
  // `later` lists the dependencies after the run whose steps are held.
  void handout(std::size_t& from, std::size_t to, std::span<const u32> later = {}) {
    if (each_) {
      hand_.wait();
      out_.publish(from, to, later);
      hand_.hand(from, to);
      published_ = to;
    } else if (to == in_.ndeps()) {
      out_.publish(0, to, {});
    }
    from = to;
    since_ = heldnow();
  }

  // The sub-schema lists of the members of a dependency lie at random places:
  // for this many dependencies at a time, where each list lies is read for
  // all of them, then the lists, so that the misses overlap.
  static constexpr u32 kAhead = 16;
  void readahead(u32 from, u32 to) const {
    touchlists(byschema_, [&](auto visit) {
      for (u32 d = from; d < to; ++d)
        for (auto side : {in_.left(d), in_.right(d)})
          for (u32 a : side) visit(a);
    });
  }

  // Finds the reason of d when it needs no search; 1 when it does, else 0.
  std::size_t classify(u32 d) {
    if (d % kAhead == 0)
      readahead(d, static_cast<u32>(std::min<std::size_t>(in_.ndeps(), d + kAhead)));
    const auto [open, hub] = classifyunlesshub(d, [&]() -> stamps& { return amark_; });
    return hub ? classifybyhub(d, *hub) : open;
  }

  // classify with `marks` for the trivial test, but for a d whose rarest
  // member is a hub: that member is told then, and d is left for
  // classifybyhub. The first is 1 when d needs a search, else 0.
  template <class Marks>
  std::pair<std::size_t, std::optional<u32>> classifyunlesshub(u32 d, Marks marks) {
    if (rightinleft(in_, d, marks)) return {0, std::nullopt};
    const u32 pick = rarestmember(in_, byschema_, d);
    if (byschema_[pick].size() > kHubFrom) return {0, pick};
    return {settleinside(d, schemaholding(d, pick)), std::nullopt};
  }

  // Notes d inside sub-schema r, or, when there is none, to be searched; 1
  // then, else 0.
  std::size_t settleinside(u32 d, std::optional<u32> r) {
    if (r) {
      out_.entries_[d] = {depstatus::inside, *r, 0};
      return 0;
    }
    out_.entries_[d].status = depstatus::derived;  // until searched
    return 1;
  }

  // The first sub-schema holding both sides: one of those holding `pick`,
  // the member of d in the fewest sub-schemas, tried in ascending order.
  std::optional<u32> schemaholding(u32 d, u32 pick) const {
    for (u32 r : byschema_[pick])
      if (depinschema(in_, byschema_, d, r)) return r;
    return std::nullopt;
  }

  // classify for a d that is not trivial and whose rarest member `pick` is
  // a hub.
  std::size_t classifybyhub(u32 d, u32 pick) { return settleinside(d, hubschema(d, pick)); }

  // schemaholding when `pick` is a hub: then so is every member, and only the
  // sub-schemas holding as many hubs as d has members are tried, all of them,
  // for the lowest.
  std::optional<u32> hubschema(u32 d, u32 pick) {
    // A repeat takes the answer of its first, which would read the same
    // sub-schemas of a hub again.
    const std::uint64_t h = depsethash(in_, d);
    for (auto [at, end] = hubdeps_.equal_range(h); at != end; ++at)
      if (samedepsets(in_, at->second, d, amark_)) return insideof(at->second);
    hubdeps_.emplace(h, d);
    if (!hubs_) hubs_.emplace(byschema_, in_.nattrs, in_.nschemas);
    std::optional<u32> first;
    for (u32 r : hubs_->holding(pick, members(d)))
      if ((!first || r < *first) && depinschema(in_, byschema_, d, r)) first = r;
    return first;
  }

  // The sub-schema that d was found inside, if it was.
  std::optional<u32> insideof(u32 d) const {
    const explanation::entry& e = out_.entries_[d];
    if (e.status != depstatus::inside) return std::nullopt;
    return static_cast<u32>(e.a);
  }

  // The number of distinct members of d.
  std::size_t members(u32 d) {
    return depmembers(in_, d, [&]() -> stamps& { return amark_; });
  }

  // A dependency that repeats the earlier `first`: lost with the same witness,
  // or derived in one step that cites it.
  void repeat(u32 first, u32 d) {
    explanation::entry& e = out_.entries_[d];
    if (out_.entries_[first].status == depstatus::lost) {
      // Z is all that the sub-schemas derive from the left set, whatever the
      // search: searched again, d gets the same lists.
      if (first < published_) {
        explainone(d);
      } else {
        e = out_.entries_[first];
      }
      return;
    }
    amark_.next();
    for (u32 a : in_.left(d)) amark_.set(a);
    std::vector<u32>& pool = out_.steppool_;
    const std::size_t at = pool.size();
    for (u32 b : in_.right(d))
      if (!amark_.has(b)) pool.push_back(b);
    e = {depstatus::derived, out_.steps_.size(), 1};
    out_.steps_.push_back({derivstep::kind::dependency, first, at, pool.size() - at});
  }

  auto byname() const {
    return [this](u32 a, u32 b) {
      return rank_.empty() ? before(out_.names_[a], out_.names_[b]) : rank_[a] < rank_[b];
    };
  }

  void explainone(u32 d) {
    explanation::entry& e = out_.entries_[d];
    if (search_->search(d)) {
      found_.clear();
      const std::size_t at = out_.steppool_.size();
      search_->derivation(d, found_, out_.steppool_);
      e = {depstatus::derived, out_.steps_.size(), found_.size()};
      std::size_t next = at;
      for (const foundstep& s : found_) {
        out_.steps_.push_back({s.by, s.source, next, s.nadds});
        sortbyname(out_.steppool_, next, s.nadds);
        next += s.nadds;
      }
      return;
    }
    reached_.clear();
    missing_.clear();
    search_->witness(d, reached_, missing_);
    lostlists(d);
  }

  // The lists of d, lost with the Z in reached_ and the right members it
  // misses in missing_, and its repair.
  void lostlists(u32 d) {
    out_.entries_[d] = {depstatus::lost, out_.lists_.size(), 0};
    addlist(reached_);
    addlist(missing_);
    // The repair: the left set and the missing members, disjoint and both in
    // name order once sorted.
    const std::size_t missingat = out_.lists_.back().at;
    const std::size_t at = out_.pool_.size();
    out_.pool_.resize(at + in_.left(d).size() + missing_.size());
    std::merge(in_.left(d).begin(), in_.left(d).end(),
               out_.pool_.begin() + static_cast<std::ptrdiff_t>(missingat),
               out_.pool_.begin() + static_cast<std::ptrdiff_t>(missingat + missing_.size()),
               out_.pool_.begin() + static_cast<std::ptrdiff_t>(at), byname());
    out_.lists_.push_back({at, out_.pool_.size() - at});
  }

  // The derivation of d that the walk of descentderivations gives, steps in
  // a row on one sub-schema written as one, or the Z it shows d lost in.
  void descentone(u32 d) {
    if (out_.entries_[d].status == depstatus::lost) {
      descent_->witness(in_, d, reached_, missing_);
      lostlists(d);
      return;
    }
    descentsteps_.clear();
    descent_->derivation(in_, d, descentsteps_);
    const std::size_t first = out_.steps_.size();
    appendsteps(
        descentsteps_, out_.steps_, out_.steppool_,
        [&](std::vector<u32>& pool, std::size_t at, std::size_t n) { sortbyname(pool, at, n); });
    out_.entries_[d] = {depstatus::derived, first, out_.steps_.size() - first};
  }

  // Appends the walk's steps to `steps` and what they add to `pool`: steps
  // in a row on one sub-schema as one, whose additions `sort` puts in name
  // order.
  template <class Sort>
  static void appendsteps(const std::vector<descentstep>& walk,
                          std::vector<explanation::stepentry>& steps, std::vector<u32>& pool,
                          Sort sort) {
    const std::size_t first = steps.size();
    for (const descentstep& s : walk) {
      if (steps.size() > first && steps.back().source == s.schema) {
        ++steps.back().nadds;
      } else {
        steps.push_back({derivstep::kind::schema, s.schema, pool.size(), 1});
      }
      pool.push_back(s.adds);
    }
    for (std::size_t k = first; k < steps.size(); ++k) sort(pool, steps[k].adds, steps[k].nadds);
  }

  void addlist(const std::vector<u32>& ids) {
    const std::size_t at = out_.pool_.size();
    out_.pool_.insert(out_.pool_.end(), ids.begin(), ids.end());
    sortbyname(out_.pool_, at, ids.size());
    out_.lists_.push_back({at, ids.size()});
  }

  // Sorts distinct ids by comparing their names, without the ranks.
  void sortbynames(std::span<u32> list) const {
    if (list.size() < kLongList) {
      std::sort(list.begin(), list.end(),
                [&](u32 a, u32 b) { return before(out_.names_[a], out_.names_[b]); });
    } else {
      ::sortbyname(list, [&](u32 a) { return out_.names_[a]; });
    }
  }

  // Lists are sorted by comparing their names until the members of long ones
  // sorted so far outnumber the attributes. Then every name gets its rank in
  // name order, once, and lists sort by rank: many witnesses, each a large
  // part of the input, no longer compare the same names again and again.
  // The members of a list are distinct.
  void sortbyname(std::vector<u32>& pool, std::size_t at, std::size_t n) {
    const auto first = pool.begin() + static_cast<std::ptrdiff_t>(at);
    const auto last = first + static_cast<std::ptrdiff_t>(n);
    if (rank_.empty()) {
      if (n >= kLongList) longsorted_ += n;
      if (longsorted_ <= in_.nattrs) {
        sortbynames({pool.data() + at, n});
        return;
      }
      rankall();
    }
    if (n < in_.nattrs / 256) {
      for (auto it = first; it != last; ++it) *it = rank_[*it];
      std::sort(first, last);
      for (auto it = first; it != last; ++it) *it = byrank_[*it];
      return;
    }
    // A list of this many distinct members is read off a bit per rank
    // faster than sorted.
    for (auto it = first; it != last; ++it) setbit(ranked_, rank_[*it]);
    auto out = first;
    for (std::size_t w = 0; w < ranked_.size(); ++w) {
      for (std::uint64_t bits = ranked_[w]; bits != 0; bits &= bits - 1)
        *out++ = byrank_[w * 64 + static_cast<std::size_t>(std::countr_zero(bits))];
      ranked_[w] = 0;
    }
  }
  static constexpr std::size_t kLongList = 64;

  void rankall() {
    byrank_.resize(in_.nattrs);
    std::iota(byrank_.begin(), byrank_.end(), u32{0});
    ::sortbyname(byrank_, [&](u32 a) { return out_.names_[a]; });
    rank_.resize(in_.nattrs);
    for (u32 k = 0; k < in_.nattrs; ++k) rank_[byrank_[k]] = k;
    ranked_.assign((in_.nattrs + 63) / 64, 0);
  }

  std::size_t window_, hold_;
  std::size_t since_ = 0;      // heldnow() after the last run
  std::size_t published_ = 0;  // the dependencies before it, whose lists are gone
  explanation& out_;
  const explainedrun& each_;
  handover hand_;
  const flatinput& in_;
  keyedlists byschema_;  // sub-schemas holding each attribute, ascending, until the search
  std::optional<hubschemas> hubs_;  // made for the first dependency of hubs alone
  // The dependencies of hubs alone classified so far, by depsethash.
  std::unordered_multimap<std::uint64_t, u32> hubdeps_;
  stamps amark_;
  std::vector<u32> searched_;                 // dependency + 1, by hash of its sets
  std::vector<u32> order_;                    // a window's searches
  std::vector<std::pair<u32, u32>> repeats_;  // a window's repeats, after their first
  std::optional<explainsearch> search_;
  std::optional<fclosure> closure_;            // of in_, while the components need it
  std::optional<descentderivations> descent_;  // for an input searched in windows
  std::vector<std::uint64_t> bydescent_;       // a bit per dependency that descent_ derives
  std::vector<descentstep> descentsteps_;
  std::vector<madeahead> ahead_;  // a window's parts but the first
  std::vector<foundstep> found_;
  std::vector<u32> reached_, missing_;
  std::size_t longsorted_ = 0;         // members of long lists sorted by their names
  std::vector<u32> rank_, byrank_;     // by name order, once longsorted_ passes nattrs
  std::vector<std::uint64_t> ranked_;  // a bit per rank, all clear between sorts
};

namespace {

// An input read into sets, as flat ids in the order of first appearance; each
// set keeps its name order.
void flatten(const ::input& in, flatinput& flat, nametable& names) {
  std::map<std::string_view, u32> ids;
  auto add = [&](const attrset& set) {
    for (const std::string& name : set) {
      auto [it, fresh] = ids.try_emplace(name, static_cast<u32>(names.size()));
      if (fresh) names.push_back(name);
      flat.ids.push_back(it->second);
    }
    flat.closeset();
  };
  for (const attrset& s : in.schemas) add(s);
  for (const f& dep : in.deps) {
    add(dep.left);
    add(dep.right);
  }
  flat.nschemas = static_cast<u32>(in.schemas.size());
  flat.nattrs = static_cast<u32>(names.size());
}

}  // namespace

explanation explain(std::string_view bytes, const explainedrun& each, handing how,
                    std::size_t window, std::size_t hold) {
  explanation result;
  // A place per 8 bytes where memory is only given as it is touched: grown
  // instead, the places would move to fresh pages at every doubling.
  if constexpr (sizeof(std::size_t) >= 8) result.names_.reserve(bytes.size() / 8 + 16);
  result.in_ = parseflat(bytes, nullptr, &result.names_);
  explainer(result, each, how, std::max<std::size_t>(window, 1), std::max<std::size_t>(hold, 1))
      .run();
  return result;
}

explanation explainsets(const ::input& in, const explainedrun& each) {
  explanation result;
  flatten(in, result.in_, result.names_);
  explainer(result, each).run();
  return result;
}
