#include "explainbench.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// Runs argv once with standard output to `out`, measured by a fresh copy of
// the benchmark (its --measure mode) through a shell that redirects the
// output: a child started straight from this large process would count this
// process's pages in its peak memory. A run over two minutes of processor time
// is stopped and counts as failed.
void once(const std::vector<std::string>& argv, const std::string& out, timing& t) {
  std::vector<std::string> all = {"/proc/self/exe",
                                  "--measure",
                                  "120",
                                  "-",
                                  "/bin/sh",
                                  "-c",
                                  "out=$1; shift; exec \"$@\" >\"$out\"",
                                  "sh",
                                  out};
  all.insert(all.end(), argv.begin(), argv.end());
  std::vector<char*> args;
  for (const std::string& a : all) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) {
    t.ok = false;
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  pid_t pid = 0;
  const bool started = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  char text[128] = {};
  std::size_t got = 0;
  for (ssize_t n; started && got + 1 < sizeof text &&
                  (n = read(fds[0], text + got, sizeof text - 1 - got)) > 0;)
    got += static_cast<std::size_t>(n);
  close(fds[0]);
  if (started) waitpid(pid, nullptr, 0);
  double seconds = 0, peakmb = 0;
  int ok = 0;
  if (std::sscanf(text, "%lf %lf %d", &seconds, &peakmb, &ok) != 3) ok = 0;
  t.seconds = std::min(t.seconds, seconds);
  t.peakmb = std::max(t.peakmb, peakmb);
  t.ok = t.ok && ok != 0;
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
  for (std::string_view family : benchfamilies()) {
    const std::string in = dir + "/explain-" + std::string(family) + ".txt";
    std::ofstream(in, std::ios::binary) << workload(family, n);
    const std::string report = dir + "/explain.report", text = dir + "/explain.text",
                      json = dir + "/explain.json";
    timing t, e, j;
    for (int i = 0; i < 3; ++i) {
      once({tool, in, report}, "/dev/null", t);
      once({explain, in}, text, e);
      once({explain, "--json", in}, json, j);
      if (!e.ok || !j.ok) break;  // over the limit: once is enough to say so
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

void explaingrowth(const std::string& dir, std::size_t n, const std::string& explain) {
  std::printf(
      "\n== depkeeper-explain on every family at %zu and %zu dependencies, as a process"
      " (best of 3)\n%-10s %9s %9s %7s %9s %6s %9s %6s\n",
      n / 10, n, "family", "small s", "large s", "growth", "text MB", "/file", "peak MB", "/file");
  for (std::string_view family : families()) {
    // The text of these grows with the square of the input by its form: a
    // jump along a chain written before the jump it could cite walks the
    // chain step by step, and in fanchain each lost dependency's witness
    // lists a chain of a fifth of the input. They are run ten times smaller.
    const bool square = family == "chainfwd" || family == "chainmid" || family == "fanchain";
    const std::size_t large = square ? n / 10 : n;
    const std::string text = dir + "/growth.text";
    timing t[2];
    double size = 0, textmb = 0;
    for (int k = 0; k < 2; ++k) {
      const std::string in = dir + "/growth-" + std::string(family) + ".txt";
      std::ofstream(in, std::ios::binary) << workload(family, k == 0 ? large / 10 : large);
      for (int i = 0; i < 3 && t[k].ok; ++i) once({explain, in}, text, t[k]);
      size = mb(in);
      textmb = mb(text);
      for (const std::string& path : {in, text}) std::filesystem::remove(path);
    }
    std::printf("%-10s %9.3f %9.3f  x%5.1f %9.1f %5.2fx %9.1f %5.2fx%s%s\n",
                std::string(family).c_str(), t[0].seconds, t[1].seconds,
                t[1].seconds / t[0].seconds, textmb, textmb / size, t[1].peakmb, t[1].peakmb / size,
                square ? "  (ten times smaller)" : "", t[0].ok && t[1].ok ? "" : "  FAILED");
  }
}
