// Runs the tool and the straightforward version side by side on every
// generated family at a small size (reports compared byte for byte), then
// the tool alone at 10^4, 10^5 and 10^6 dependencies: time as a process
// (what a user waits for, start-up included), growth, peak memory against the
// input, and the time of LC_ALL=C sort on the same file.
//
//   depkeeper_bench [--quick] [--wasm ENGINE_JS] [FAMILY...]
//
// --quick leaves out the million-dependency runs; depkeeper-explain is then
// measured at 10^5. Named families limit the runs to those, without
// depkeeper-explain. --wasm also times the WebAssembly module
// (build/wasm/depkeeper-engine.js) under node on the first five families at
// 10^5, side by side with the tool in this process.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "explainbench.h"
#include "files.h"
#include "reference.h"
#include "report.h"
#include "report_testing.h"
#include "workloads.h"

namespace {

struct outcome {
  double seconds = 0;
  double peakmb = 0;
  double cpu = 0;   // user and system time, of every thread
  bool ok = false;  // exited with status 0 within the CPU limit
};

// Runs argv as a child; the child is killed after `cpulimit` seconds of CPU.
// Called in the small measuring process only (see runchild).
outcome measure(const std::vector<std::string>& argv, int cpulimit, bool clocale) {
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
  auto secs = [](timeval t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  o.cpu = secs(usage.ru_utime) + secs(usage.ru_stime);
  o.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return o;
}

// Runs argv as a child through a fresh copy of this program, which does the
// measuring: a child forked from this large process would count the pages it
// shares with it in its peak memory until it starts the measured program.
outcome runchild(const std::vector<std::string>& argv, int cpulimit, bool clocale = false) {
  std::vector<std::string> all = {"/proc/self/exe", "--measure", std::to_string(cpulimit),
                                  clocale ? "C" : "-"};
  all.insert(all.end(), argv.begin(), argv.end());
  std::vector<char*> args;
  for (const std::string& a : all) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    execv(args[0], args.data());
    _exit(127);
  }
  close(fds[1]);
  char text[128] = {};
  std::size_t got = 0;
  for (ssize_t n;
       got + 1 < sizeof text && (n = read(fds[0], text + got, sizeof text - 1 - got)) > 0;)
    got += static_cast<std::size_t>(n);
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  outcome o;
  int ok = 0;
  if (std::sscanf(text, "%lf %lf %d %lf", &o.seconds, &o.peakmb, &ok, &o.cpu) == 4) o.ok = ok != 0;
  return o;
}

// The fastest of `times` runs, and the largest peak.
outcome best(const std::vector<std::string>& argv, int times, int cpulimit) {
  outcome b;
  for (int i = 0; i < times; ++i) {
    outcome o = runchild(argv, cpulimit);
    if (i == 0 || o.seconds < b.seconds) b.seconds = o.seconds;
    if (i == 0 || o.cpu < b.cpu) b.cpu = o.cpu;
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

std::string fastreport(std::string_view bytes) {
  std::string out;
  reportsink sink([&](std::string_view block) {
    out += block;
    return true;
  });
  makereport(bytes, sink);
  sink.finish();
  return out;
}

// The best time of runs of f, repeated for at least a fifth of a second.
template <class F>
double inprocess(F f) {
  double best = 1e300, total = 0;
  for (int i = 0; i < 3 || (total < 0.2 && i < 100000); ++i) {
    auto begin = std::chrono::steady_clock::now();
    f();
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    best = std::min(best, t);
    total += t;
  }
  return best;
}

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
  std::string bytes = slurp(in);
  outcome tool = best({DEPKEEPER_TOOL, in, dir + "/tool.out"}, 5, 600);
  outcome ref = runchild({DEPKEEPER_REFERENCE, in, dir + "/ref.out"}, cpulimit);
  std::string report = slurp(dir + "/tool.out");
  std::string verdict = report.substr(report.rfind('\n', report.size() - 2) + 1);
  verdict.pop_back();
  double fast = inprocess([&] { fastreport(bytes); });
  std::printf("%-9s %5zu  process: tool %7.4f s  ", std::string(family).c_str(), n, tool.seconds);
  if (!ref.ok) {
    std::printf("reference > %d s CPU (stopped)  ratio > %6.0f  |  in process: tool %8.6f s  %s\n",
                cpulimit, cpulimit / tool.seconds, fast, verdict.c_str());
    return;
  }
  std::string refreport;
  double slow = inprocess([&] { refreport = reference::report(bytes); });
  bool same = report == slurp(dir + "/ref.out") && fastreport(bytes) == refreport;
  std::printf(
      "reference %7.3f s  ratio %6.0f  |  in process: tool %8.6f s  reference %7.3f s"
      "  ratio %7.0f  %s  %s\n",
      ref.seconds, ref.seconds / tool.seconds, fast, slow, slow / fast,
      same ? "identical" : "REPORTS DIFFER", verdict.c_str());
}

// One row of the table: the tool as a process at 10^4, 10^5 and (unless
// quick) 10^6 dependencies, the growth from size to size, the peak memory
// against the input at the largest size, and LC_ALL=C sort of the same file.
void row(std::string_view family, bool quick) {
  std::vector<std::size_t> sizes = {10000, 100000};
  if (!quick) sizes.push_back(1000000);
  std::vector<outcome> tool;
  std::string last;
  bool ok = true;
  for (std::size_t n : sizes) {
    last = writeinput(family, n);
    tool.push_back(best({DEPKEEPER_TOOL, last, dir + "/t.out"}, 3, 600));
    ok = ok && tool.back().ok;
  }
  outcome sort = runchild({"sort", "-o", "/dev/null", last}, 600, true);
  for (int i = 0; i < 2; ++i) {
    outcome again = runchild({"sort", "-o", "/dev/null", last}, 600, true);
    sort.seconds = std::min(sort.seconds, again.seconds);
    sort.cpu = std::min(sort.cpu, again.cpu);
  }
  std::printf("%-10s", std::string(family).c_str());
  for (const outcome& o : tool) std::printf(" %8.3f", o.seconds);
  if (quick) std::printf(" %8s", "-");
  std::printf("  x%5.1f", tool[1].seconds / tool[0].seconds);
  if (quick) {
    std::printf("  %6s", "-");
  } else {
    std::printf("  x%5.1f", tool[2].seconds / tool[1].seconds);
  }
  const double size = mb(last);
  const outcome& t = tool.back();
  std::printf("  %7.1f %7.1f %5.2fx  %7.3f %6.2f  %7.3f %7.3f %6.2f %s\n", size, t.peakmb,
              t.peakmb / size, sort.seconds, t.seconds / sort.seconds, t.cpu, sort.cpu,
              t.cpu / sort.cpu, ok ? "" : "FAILED");
  std::fflush(stdout);
}

// The tool in process on one thread, as the WebAssembly build runs it.
std::string onethread(std::string_view bytes) {
  std::string out;
  reportsink sink([&](std::string_view block) {
    out += block;
    return true;
  });
  reporttuning tuning;
  tuning.splitfrom = std::string_view::npos;
  makereport(bytes, sink, tuning);
  sink.finish();
  return out;
}

// The module under node against the tool in process, at 10^5 dependencies.
void wasm(const std::string& engine) {
  std::printf("\n== The WebAssembly module under node at 10^5 dependencies (best times)\n");
  for (std::string_view family : benchfamilies()) {
    std::string in = writeinput(family, 100000);
    std::string bytes = slurp(in);
    double native = inprocess([&] { fastreport(bytes); });
    double single = inprocess([&] { onethread(bytes); });
    std::string command = "node " DEPKEEPER_SOURCE "/bench/wasm_time.mjs '" + engine + "' '" + in +
                          "' '" + dir + "/wasm.out'";
    FILE* pipe = popen(command.c_str(), "r");
    double module = 0;
    bool timed = pipe != nullptr && std::fscanf(pipe, "%lf", &module) == 1;
    if (pipe != nullptr) timed = pclose(pipe) == 0 && timed;
    bool same = timed && slurp(dir + "/wasm.out") == fastreport(bytes);
    std::printf(
        "%-9s  tool %8.5f s  tool on one thread %8.5f s  module %8.5f s  "
        "module/tool %5.2f  module/one thread %5.2f  %s\n",
        std::string(family).c_str(), native, single, module, module / native, module / single,
        !timed ? "MODULE FAILED"
        : same ? "identical"
               : "REPORTS DIFFER");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 4 && std::string(argv[1]) == "--measure") {
    outcome o = measure(std::vector<std::string>(argv + 4, argv + argc), std::atoi(argv[2]),
                        std::string(argv[3]) == "C");
    std::printf("%.6f %.3f %d %.6f\n", o.seconds, o.peakmb, o.ok ? 1 : 0, o.cpu);
    return 0;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  bool quick = false;
  std::string engine;
  std::vector<std::string_view> chosen;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--quick") {
      quick = true;
    } else if (arg == "--wasm" && i + 1 < argc) {
      engine = std::filesystem::absolute(argv[++i]).string();
    } else {
      chosen.push_back(arg);
    }
  }
  const bool all = chosen.empty();
  if (all) chosen = families();
  char pattern[] = "/tmp/depkeeper-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  dir = pattern;

  std::printf("== Side by side with the straightforward version (best times)\n");
  for (std::string_view family : chosen) {
    // The straightforward version takes its time on rings and chains.
    bool slow = family == "ring" || family == "wide" || family.starts_with("chain");
    sidebyside(family, slow ? 40 : 100, 120);
  }

  std::printf(
      "\n== The tool as a process (best of 3), and LC_ALL=C sort of the largest input\n"
      "(s: elapsed; cpu: user and system time of all threads, at the largest size)\n"
      "%-10s %8s %8s %8s  %6s  %6s  %7s %7s %6s  %7s %6s  %7s %7s %6s\n",
      "family", "1e4 s", "1e5 s", "1e6 s", "growth", "growth", "in MB", "peak MB", "/in", "sort s",
      "/sort", "cpu s", "sort", "/sort");
  for (std::string_view family : chosen) row(family, quick);
  if (!engine.empty()) wasm(engine);
  if (all) {
    explainbench(dir, quick ? 100000 : 1000000, DEPKEEPER_TOOL, DEPKEEPER_EXPLAIN);
    explaingrowth(dir, quick ? 10000 : 100000, DEPKEEPER_EXPLAIN);
  }
  std::string cleanup = "rm -rf " + dir;
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
