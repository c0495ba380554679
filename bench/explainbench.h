// depkeeper-explain against depkeeper on the same generated inputs: time and
// the size of the explanation.
#ifndef DEPKEEPER_BENCH_EXPLAINBENCH_H_
#define DEPKEEPER_BENCH_EXPLAINBENCH_H_

#include <cstddef>
#include <string>

// Runs both programs as processes, side by side, on every workload family
// with about `n` dependencies, in the scratch folder `dir`, and prints the
// time ratio, the size of the text and JSON explanations against the input,
// the peak memory, and whether the verdicts agree. `tool` and `explain` are
// the paths of the two programs.
void explainbench(const std::string& dir, std::size_t n, const std::string& tool,
                  const std::string& explain);

// Runs depkeeper-explain at `explain` on every workload family with about
// n / 10 and n dependencies and prints the times, their growth, and the size
// of the text and the peak memory against the input at n. Families whose
// text grows with the square of the input by its form run at a tenth of that.
void explaingrowth(const std::string& dir, std::size_t n, const std::string& explain);

#endif  // DEPKEEPER_BENCH_EXPLAINBENCH_H_
