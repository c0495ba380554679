// depkeeper: decides whether a decomposition preserves functional dependencies.
#include <csignal>
#include <cstdio>

#include "run.h"

namespace {

int fail(const char* message) {
  std::fputs(message, stderr);
  return 1;
}

}  // namespace

// On Windows the arguments arrive as UTF-16 through wmain, so a file name outside
// the ANSI code page opens as typed; std::filesystem::path takes either form.
#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
#else
int main(int argc, char** argv) {
#endif
  if (argc != 3)
    return fail("Missing parameters!\nUse the program as: depkeeper input.txt output.txt");
#ifdef SIGXFSZ
  // A report past the file-size limit is a write that fails, not the end of
  // the process.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  const char* failure = failuremessage(run(argv[1], argv[2]));
  return failure ? fail(failure) : 0;
}
