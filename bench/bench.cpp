// Runs the tool and the straightforward version side by side on generated
// workloads and prints time ratios, growth and peak memory.
//
//   depkeeper_bench [--quick]
//
// --quick leaves out the million-dependency run.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "workloads.h"

namespace {

struct outcome {
  double seconds = 0;
  double peakmb = 0;
  bool ok = false;  // exited with status 0 within the CPU limit
};

// Runs argv as a child; the child is killed after `cpulimit` seconds of CPU.
outcome runchild(const std::vector<std::string>& argv, int cpulimit, bool clocale = false) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  auto begin = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    rlimit limit{static_cast<rlim_t>(cpulimit), static_cast<rlim_t>(cpulimit)};
    setrlimit(RLIMIT_CPU, &limit);
    if (clocale) setenv("LC_ALL", "C", 1);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  outcome o;
  o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  o.peakmb = usage.ru_maxrss / 1024.0;
  o.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return o;
}

// The fastest of `times` runs, and the largest peak.
outcome best(const std::vector<std::string>& argv, int times, int cpulimit) {
  outcome b;
  for (int i = 0; i < times; ++i) {
    outcome o = runchild(argv, cpulimit);
    if (i == 0 || o.seconds < b.seconds) b.seconds = o.seconds;
    b.peakmb = std::max(b.peakmb, o.peakmb);
    b.ok = (i == 0 || b.ok) && o.ok;
  }
  return b;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string dir;

std::string writeinput(std::string_view family, std::size_t n) {
  std::string path = dir + "/" + std::string(family) + "-" + std::to_string(n) + ".txt";
  std::string text = workload(family, n);
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

double mb(const std::string& path) { return slurp(path).size() / (1024.0 * 1024.0); }

// Tool against the straightforward version on one input.
void sidebyside(std::string_view family, std::size_t n, int cpulimit) {
  std::string in = writeinput(family, n);
  outcome tool = best({DEPKEEPER_TOOL, in, dir + "/tool.out"}, 5, 600);
  outcome ref = runchild({DEPKEEPER_REFERENCE, in, dir + "/ref.out"}, cpulimit);
  std::string verdict = slurp(dir + "/tool.out");
  verdict = verdict.substr(verdict.rfind('\n', verdict.size() - 2) + 1);
  verdict.pop_back();
  if (!ref.ok) {
    std::printf("%-9s %8zu  tool %9.4f s  reference > %d s CPU (stopped)  ratio > %8.0f  %s\n",
                std::string(family).c_str(), n, tool.seconds, cpulimit, cpulimit / tool.seconds,
                verdict.c_str());
    return;
  }
  bool same = slurp(dir + "/tool.out") == slurp(dir + "/ref.out");
  std::printf("%-9s %8zu  tool %9.4f s  reference %9.3f s  ratio %9.0f  %s  %s\n",
              std::string(family).c_str(), n, tool.seconds, ref.seconds, ref.seconds / tool.seconds,
              same ? "identical" : "REPORTS DIFFER", verdict.c_str());
}

// Tool alone at 10^3 and 10^4 dependencies: time, growth and peak memory.
void growth(std::string_view family) {
  std::string small = writeinput(family, 1000), large = writeinput(family, 10000);
  outcome a = best({DEPKEEPER_TOOL, small, dir + "/a.out"}, 5, 600);
  outcome b = best({DEPKEEPER_TOOL, large, dir + "/b.out"}, 5, 600);
  std::printf("%-9s  1e3 %8.4f s  1e4 %8.4f s  growth x%5.1f  peak %6.1f MB  %s\n",
              std::string(family).c_str(), a.seconds, b.seconds, b.seconds / a.seconds, b.peakmb,
              a.ok && b.ok ? "" : "FAILED");
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = argc > 1 && std::string(argv[1]) == "--quick";
  char pattern[] = "/tmp/depkeeper-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  dir = pattern;

  std::printf("== Side by side with the straightforward version (best of 5 for the tool)\n");
  sidebyside("ring", 40, 120);
  sidebyside("embedded", 100, 120);
  for (std::string_view family : {"derived", "lost", "wide"}) sidebyside(family, 100, 120);

  std::printf("\n== Growth from 10^3 to 10^4 dependencies (best of 5)\n");
  for (std::string_view family : families()) growth(family);

  if (!quick) {
    std::printf("\n== 10^6 embedded dependencies against LC_ALL=C sort of the same file\n");
    std::string in = writeinput("embedded", 1000000);
    outcome tool = best({DEPKEEPER_TOOL, in, dir + "/big.out"}, 3, 600);
    outcome sort = runchild({"sort", "-o", "/dev/null", in}, 600, true);
    for (int i = 0; i < 2; ++i) {
      outcome again = runchild({"sort", "-o", "/dev/null", in}, 600, true);
      sort.seconds = std::min(sort.seconds, again.seconds);
    }
    double size = mb(in);
    std::printf(
        "file %.1f MB  tool %.3f s  sort %.3f s  tool/sort %.2f  peak %.1f MB = %.2fx file  %s\n",
        size, tool.seconds, sort.seconds, tool.seconds / sort.seconds, tool.peakmb,
        tool.peakmb / size, tool.ok ? "" : "FAILED");
  }
  std::string cleanup = "rm -rf " + dir;
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
