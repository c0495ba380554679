// The engine for the browser page and for node: plain C functions over bytes
// in the module's memory. The caller allocates the input with malloc and hands
// it over; the answer stays in the module until the next call or until
// depkeeper_drop.
#include <emscripten/emscripten.h>

#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>

#include "explain.h"
#include "explainwrite.h"
#include "lineends.h"
#include "report.h"
#include "reportsink.h"

namespace {

std::string answer;

// A sink that collects the answer.
reportsink answersink(std::size_t expected) {
  answer.clear();
  answer.shrink_to_fit();
  answer.reserve(expected);
  return reportsink([](std::string_view block) {
    answer.append(block);
    return true;
  });
}

// Frees the caller's input once: at the latest when the call ends, earlier
// when the report path no longer needs it.
class handedinput {
 public:
  handedinput(char* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
  ~handedinput() { release(); }
  handedinput(const handedinput&) = delete;
  handedinput& operator=(const handedinput&) = delete;

  std::string_view view() const { return {bytes_, size_}; }
  void release() {
    std::free(bytes_);
    bytes_ = nullptr;
    size_ = 0;
  }

 private:
  char* bytes_;
  std::size_t size_;
};

}  // namespace

extern "C" {

// The report of the `size` bytes at `input`, which this call frees, with CR LF
// line ends when `crlf` is not 0; returns where the report's bytes begin, and
// depkeeper_size tells how many there are.
EMSCRIPTEN_KEEPALIVE const char* depkeeper_report(char* input, std::size_t size, int crlf) {
  handedinput in(input, size);
  reportsink out = answersink(size + size / 8 + 64);
  makereport(in.view(), out, [&] { in.release(); });
  out.finish();
  if (crlf != 0) tocrlf(answer);
  return answer.data();
}

// The explanation of the `size` bytes at `input`, which this call frees, in
// the JSON form depkeeper-explain --json writes; returns where it begins.
EMSCRIPTEN_KEEPALIVE const char* depkeeper_explain(char* input, std::size_t size) {
  handedinput in(input, size);
  reportsink out = answersink(2 * size + 64);
  writejson(explain(in.view()), out);
  out.finish();
  return answer.data();
}

// The size of the last answer.
EMSCRIPTEN_KEEPALIVE std::size_t depkeeper_size() { return answer.size(); }

// Frees the last answer.
EMSCRIPTEN_KEEPALIVE void depkeeper_drop() {
  answer.clear();
  answer.shrink_to_fit();
}
}
