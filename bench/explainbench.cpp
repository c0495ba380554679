#include "explainbench.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "workloads.h"

extern char** environ;

namespace {

struct timing {
  double seconds = 1e300;
  double peakmb = 0;
  bool ok = true;
};

// Runs argv with standard output to `out` (or nowhere), once. posix_spawn
// starts the child without a copy of this process's pages, so its peak
// memory is its own.
void once(const std::vector<std::string>& argv, const std::string& out, timing& t) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.empty() ? "/dev/null" : out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  auto begin = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int status = 1;
  rusage usage{};
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0)
    wait4(pid, &status, 0, &usage);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  posix_spawn_file_actions_destroy(&actions);
  t.seconds = std::min(t.seconds, seconds);
  t.peakmb = std::max(t.peakmb, usage.ru_maxrss / 1024.0);
  t.ok = t.ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string lastline(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (text.size() < 2) return {};
  return text.substr(text.rfind('\n', text.size() - 2) + 1);
}

double mb(const std::string& path) {
  std::error_code ignored;
  return static_cast<double>(std::filesystem::file_size(path, ignored)) / (1024.0 * 1024.0);
}

}  // namespace

void explainbench(const std::string& dir, std::size_t n, const std::string& tool,
                  const std::string& explain) {
  std::printf(
      "\n== depkeeper-explain against depkeeper, %zu dependencies, as processes"
      " (best of 3, run in turn)\n",
      n);
  for (std::string_view family : families()) {
    const std::string in = dir + "/explain-" + std::string(family) + ".txt";
    std::ofstream(in, std::ios::binary) << workload(family, n);
    const std::string report = dir + "/explain.report", text = dir + "/explain.text",
                      json = dir + "/explain.json";
    timing t, e, j;
    for (int i = 0; i < 3; ++i) {
      once({tool, in, report}, "", t);
      once({explain, in}, text, e);
      once({explain, "--json", in}, json, j);
    }
    const double size = mb(in);
    const bool agree = lastline(report) == lastline(text) && !lastline(report).empty();
    std::printf(
        "%-9s file %6.1f MB  tool %7.3f s  explain %7.3f s = %5.2fx  --json %7.3f s = %5.2fx"
        "  |  text %6.1f MB = %4.2fx file  json %6.1f MB = %4.2fx file  |  peak: tool %6.1f MB"
        "  explain %6.1f MB = %4.2fx file  %s%s\n",
        std::string(family).c_str(), size, t.seconds, e.seconds, e.seconds / t.seconds, j.seconds,
        j.seconds / t.seconds, mb(text), mb(text) / size, mb(json), mb(json) / size, t.peakmb,
        std::max(e.peakmb, j.peakmb), std::max(e.peakmb, j.peakmb) / size,
        agree ? "same verdict" : "VERDICTS DIFFER", t.ok && e.ok && j.ok ? "" : "  FAILED");
    for (const std::string& path : {in, report, text, json}) std::filesystem::remove(path);
  }
}
