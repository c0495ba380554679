// depkeeper-explain: says for each dependency why the decomposition preserves
// it, or why not.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <optional>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "explainrun.h"
#include "lines.h"
#include "pages.h"

#ifndef DEPKEEPER_VERSION
#define DEPKEEPER_VERSION "unknown"
#endif

namespace {

constexpr char kUsage[] = "Use the program as: depkeeper-explain [--json] input.txt";

int fail(const char* message) {
  std::fputs(message, stderr);
  return 1;
}

// Writes a text whose lines end with LF with the platform's line ends.
int say(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t lf = text.find('\n', at);
    std::fwrite(text.data() + at, 1, lf - at, stdout);
    std::fwrite(kLineEnd.data(), 1, kLineEnd.size(), stdout);
    at = lf + 1;
  }
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : fail("Output error!");
}

template <class Char>
bool is(const Char* arg, const char* word) {
  while (*word != '\0' && *arg == static_cast<Char>(*word)) ++arg, ++word;
  return *word == '\0' && *arg == 0;
}

// What the command line asks for.
struct request {
  bool help = false, version = false, json = false, wrong = false;
  std::optional<std::filesystem::path> input;  // none for standard input
  bool hasinput = false;
};

template <class Char>
request parse(int argc, Char** argv) {
  request r;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const Char* arg = argv[i];
    if (options && is(arg, "--")) {
      options = false;
    } else if (options && is(arg, "--help")) {
      r.help = true;
    } else if (options && is(arg, "--version")) {
      r.version = true;
    } else if (options && is(arg, "--json") && !r.json) {
      r.json = true;
    } else if (options && arg[0] == '-' && arg[1] != 0) {
      r.wrong = true;
    } else if (r.hasinput) {
      r.wrong = true;
    } else {
      r.hasinput = true;
      if (!(options && is(arg, "-"))) r.input = std::filesystem::path(arg);
    }
  }
  r.wrong = r.wrong || (!r.hasinput && !r.help && !r.version);
  return r;
}

constexpr char kHelp[] =
    "Use the program as: depkeeper-explain [--json] input.txt\n"
    "\n"
    "Reads a decomposition and a list of functional dependencies in the input\n"
    "format of depkeeper and writes to standard output, for each dependency,\n"
    "why the decomposition preserves it (trivial, inside a sub-schema, or\n"
    "derived in steps) or why not (lost: what its left side reaches, what is\n"
    "missing, and a sub-schema that would preserve it), then the verdict line.\n"
    "\n"
    "  --json     write the explanation as JSON\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "  -          read the input from standard input\n";

}  // namespace

// Every block of this program comes from the library heap as usual, but a
// large one is marked for large pages (writtenwhole): the explanation writes
// its arrays, its input's copy and its steps over most of their length, and
// with small pages a fault for every few kilobytes cost a tenth of a run.
void* operator new(std::size_t bytes) {
  void* p = std::malloc(bytes == 0 ? 1 : bytes);
  if (p == nullptr) throw std::bad_alloc();
  writtenwhole(p, bytes);
  return p;
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

// On Windows the arguments arrive as UTF-16 through wmain, so a file name outside
// the ANSI code page opens as typed; std::filesystem::path takes either form.
#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  // The bytes go through as they are; the line ends are written as CR LF.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#else
int main(int argc, char** argv) {
#endif
  const request r = parse(argc, argv);
  if (r.wrong) return fail(kUsage);
  if (r.help) return say(kHelp);
  if (r.version) return say("depkeeper-explain " DEPKEEPER_VERSION "\n");
  const char* failure = failuremessage(
      explainrun(r.input, stdin, r.json ? explainform::json : explainform::text, stdout));
  return failure ? fail(failure) : 0;
}
