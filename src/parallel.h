// Threads side by side where the platform has them, one after the other where
// not.
#ifndef DEPKEEPER_PARALLEL_H_
#define DEPKEEPER_PARALLEL_H_

// The Windows build's runtime and the WebAssembly build have no threads.
#if defined(_WIN32) || defined(__EMSCRIPTEN__)
#define DEPKEEPER_ONE_THREAD 1
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>

#ifndef DEPKEEPER_ONE_THREAD
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#endif

#ifdef DEPKEEPER_ONE_THREAD

// Without threads the two run one after the other.
template <class Side, class Main>
void together(Side side, Main main) {
  side();
  main();
}

// A lock taken only when free; where everything runs in one thread it is
// always free.
struct trylock {
  bool try_lock() { return true; }
  void unlock() {}
};

#else

// Runs `side` beside `main` and waits for both. When the system will not start
// another thread, the two run one after the other. An exception thrown by
// `side` is thrown again here once both have ended; one thrown by `main`
// leaves here once `side` has ended.
template <class Side, class Main>
void together(Side side, Main main) {
  std::exception_ptr failed;
  auto guarded = [&] {
    try {
      side();
    } catch (...) {
      failed = std::current_exception();
    }
  };
  {
    std::jthread worker;
    try {
      worker = std::jthread(guarded);
    } catch (const std::system_error&) {
      guarded();
    }
    main();
  }
  if (failed) std::rethrow_exception(failed);
}

using trylock = std::mutex;

#endif

// How many parts a task that runs in parts is cut into: one per processor,
// at most `most`; one where there are no threads.
inline std::size_t partsfor(std::size_t most) {
#ifdef DEPKEEPER_ONE_THREAD
  (void)most;
  return 1;
#else
  const std::size_t have = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(have, 1, std::max<std::size_t>(most, 1));
#endif
}

// Where part k of n items cut into `parts` starts; n for k == parts.
inline std::size_t partstart(std::size_t n, std::size_t parts, std::size_t k) {
  return static_cast<std::size_t>(std::uint64_t{n} * k / parts);
}

// Runs part(k) for every k below n and waits for all: part(0) on this thread,
// each other on a thread of its own (see together).
template <class Part>
void inparts(std::size_t n, Part part) {
  if (n <= 1) {
    if (n == 1) part(std::size_t{0});
    return;
  }
  together([&] { part(n - 1); }, [&] { inparts(n - 1, part); });
}

// Takes `lock` when it is free and holds it to the end of the scope, also
// when an exception leaves it; tells whether it was taken.
template <class Lock>
class tryhold {
 public:
  explicit tryhold(Lock& lock) : lock_(lock), held_(lock.try_lock()) {}
  ~tryhold() {
    if (held_) lock_.unlock();
  }
  tryhold(const tryhold&) = delete;
  tryhold& operator=(const tryhold&) = delete;
  explicit operator bool() const { return held_; }

 private:
  Lock& lock_;
  bool held_;
};

#endif  // DEPKEEPER_PARALLEL_H_
