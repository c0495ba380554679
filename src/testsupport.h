// What the tests share: the report as text, random inputs and scratch files.
#ifndef DEPKEEPER_TESTSUPPORT_H_
#define DEPKEEPER_TESTSUPPORT_H_

#include <cstddef>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>

#include "report.h"
#include "tuning.h"

// The whole report of `bytes` by the tool's own path, collected in blocks of
// `block` bytes, and the path that decided.
struct reportresult {
  std::string text;
  verdictpath path;
};
reportresult reporttext(std::string_view bytes, const reporttuning& tuning = {},
                        std::size_t block = 1 << 16);

// A name list of `least` to `most` names from a small alphabet, with the
// empty name and a blank among them.
std::string randomnames(std::mt19937& rng, int most, int least);

// A well-formed input: 1 to 5 sub-schemas, 0 to 7 dependencies.
std::string structuredinput(std::mt19937& rng);

// Loose bytes: separators, line ends and Ctrl-Z in random places.
std::string looseinput(std::mt19937& rng);

// A scratch folder, removed with what it holds.
class scratch {
 public:
  scratch();
  ~scratch();
  scratch(const scratch&) = delete;
  scratch& operator=(const scratch&) = delete;

  // Writes `bytes` to the file `name` in the folder and returns its path.
  std::filesystem::path file(const char* name, std::string_view bytes) const;
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

// The whole content of a file.
std::string slurp(const std::filesystem::path& path);

#endif  // DEPKEEPER_TESTSUPPORT_H_
