// Generated inputs for the benchmark: families of decompositions and dependencies.
#ifndef DEPKEEPER_BENCH_WORKLOADS_H_
#define DEPKEEPER_BENCH_WORKLOADS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The names of the families, for the usage text and the driver: first the
// five of the benchmark's first tables, then shapes that once made a search
// slow (long chains in hostile orders, hubs, repeated sets).
const std::vector<std::string_view>& families();

// The first five of families().
const std::vector<std::string_view>& benchfamilies();

// The input file text of `family` with about `n` dependencies. Empty when the
// family is unknown. The same seed gives the same text.
std::string workload(std::string_view family, std::size_t n, std::uint32_t seed = 1);

#endif  // DEPKEEPER_BENCH_WORKLOADS_H_
