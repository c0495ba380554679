// Arrays left uninitialised where the library can, so that room reserved
// ahead costs memory only once written.
#ifndef DEPKEEPER_UNINITIALISED_H_
#define DEPKEEPER_UNINITIALISED_H_

#include <cstddef>
#include <memory>

// An array of `n` elements, uninitialised; the WebAssembly build's library
// has no make_unique_for_overwrite and value-initialises them instead.
template <class T>
std::unique_ptr<T[]> uninitialised(std::size_t n) {
#ifdef __cpp_lib_smart_ptr_for_overwrite
  return std::make_unique_for_overwrite<T[]>(n);
#else
  return std::make_unique<T[]>(n);
#endif
}

#endif  // DEPKEEPER_UNINITIALISED_H_
