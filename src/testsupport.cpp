/*
 * Runs the report into a string and makes the inputs and files that tests feed it. The generators
 * draw only from the caller's engine, so its state decides the input, while scratch folders take
 * their names from the system's random source.
 */
#include "testsupport.h"

#include <fstream>
#include <iterator>

#include "report_testing.h"

reportresult reporttext(std::string_view bytes, const reporttuning& tuning, std::size_t block) {
  reportresult got;
  reportsink sink(
      [&](std::string_view b) {
        got.text += b;
        return true;
      },
      block);
  got.path = makereport(bytes, sink, tuning);
  // The sink never fails here; a report that says so cannot equal any other.
  if (!sink.finish()) got.text += "\n(a block was not written)";
  return got;
}

std::string randomnames(std::mt19937& rng, int most, int least) {
  static const char* const kNames[] = {"A", "B", "C", "D", "E", "", " B", "a"};
  int count = std::uniform_int_distribution<int>(least, most)(rng);
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += ',';
    // Draws are independent, so names repeat; a single draw of the empty name gives the same empty
    // text as a count of 0.
    text += kNames[std::uniform_int_distribution<int>(0, 7)(rng)];
  }
  return text;
}

std::string structuredinput(std::mt19937& rng) {
  std::string text;
  int schemas = std::uniform_int_distribution<int>(1, 5)(rng);
  for (int i = 0; i < schemas; ++i) {
    std::string line = randomnames(rng, 4, 1);
    // An empty line would end the sub-schemas early, so a lone empty name is written as two, with
    // a comma.
    text += (line.empty() ? "," : line) + "\n";
  }
  text += "\n";
  int deps = std::uniform_int_distribution<int>(0, 7)(rng);
  for (int i = 0; i < deps; ++i)
    text += randomnames(rng, 2, 0) + "->" + randomnames(rng, 2, 0) + "\n";
  return text;
}

std::string looseinput(std::mt19937& rng) {
  static const char* const kPieces[] = {"A",  "B",    ",",  "->", "-",    ">",   "\n",
                                        "\n", "\r\n", "\r", " ",  "\x1a", "C,A", "\n\n"};
  int count = std::uniform_int_distribution<int>(0, 30)(rng);
  std::string text;
  // The bounds must match the 14 entries of kPieces; the line feed stands there twice, which
  // doubles its chance.
  for (int i = 0; i < count; ++i) text += kPieces[std::uniform_int_distribution<int>(0, 13)(rng)];
  return text;
}

scratch::scratch() {
  std::random_device seed;
  std::filesystem::path base = std::filesystem::temp_directory_path();
  do {
    dir_ = base / ("depkeeper-test-" + std::to_string(seed()));
  } while (!std::filesystem::create_directory(dir_));
}

scratch::~scratch() {
  std::error_code ignored;
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(dir_, ignored);
}

std::filesystem::path scratch::file(const char* name, std::string_view bytes) const {
  std::filesystem::path path = dir_ / name;
  // The temporary stream closes at the end of this statement, so the bytes are written out before
  // the path is returned.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
