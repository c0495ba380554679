// Two threads where the platform has them, one after the other where not.
#ifndef DEPKEEPER_PARALLEL_H_
#define DEPKEEPER_PARALLEL_H_

// The Windows build's runtime and the WebAssembly build have no threads.
#if defined(_WIN32) || defined(__EMSCRIPTEN__)
#define DEPKEEPER_ONE_THREAD 1
#endif

#ifndef DEPKEEPER_ONE_THREAD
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
// another thread, the two run one after the other.
template <class Side, class Main>
void together(Side side, Main main) {
  std::jthread worker;
  try {
    worker = std::jthread(side);
  } catch (const std::system_error&) {
    side();
  }
  main();
}

using trylock = std::mutex;

#endif

#endif  // DEPKEEPER_PARALLEL_H_
