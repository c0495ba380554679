#include "writebehind.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kBuffer = writebehind::kBuffer;

// The bytes of a file from its start.
std::string contents(std::FILE* f) {
  std::string bytes;
  std::rewind(f);
  char block[4096];
  for (std::size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) bytes.append(block, n);
  return bytes;
}

// Pieces of every size around a buffer's reach the file whole and in order,
// also more than the buffers that may wait at once.
TEST(WriteBehind, WritesEveryByteInOrder) {
  struct row {
    const char* name;
    std::vector<std::size_t> pieces;
  };
  const row rows[] = {
      {"nothing", {}},
      {"empty pieces", {0, 0}},
      {"one byte", {1}},
      {"around a buffer", {kBuffer - 1, 1, kBuffer, kBuffer + 1}},
      {"more than wait at once", {(writebehind::kAhead + 3) * kBuffer + 5}},
      {"many small", std::vector<std::size_t>(5000, 977)},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::string want;
    {
      writebehind out(f);
      for (std::size_t size : r.pieces) {
        std::string piece(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
          piece[i] = static_cast<char>('a' + (want.size() + i) % 23);
        want += piece;
        EXPECT_TRUE(out.put(piece));
      }
      EXPECT_TRUE(out.finish());
    }
    std::fflush(f);
    EXPECT_EQ(contents(f), want);
    std::fclose(f);
  }
}

#ifdef __linux__
// A write that fails is told by finish, and by put once it is known; the
// caller never waits for ever.
TEST(WriteBehind, TellsAFailedWrite) {
  for (std::size_t size : {std::size_t{10}, 3 * kBuffer, 20 * kBuffer}) {
    SCOPED_TRACE(size);
    std::FILE* f = std::fopen("/dev/full", "wb");
    ASSERT_NE(f, nullptr);
    std::setvbuf(f, nullptr, _IONBF, 0);
    {
      writebehind out(f);
      const std::string piece(kBuffer / 2, 'x');
      bool told = false;
      for (std::size_t done = 0; done < size; done += piece.size())
        told = !out.put(std::string_view(piece).substr(0, std::min(piece.size(), size - done))) ||
               told;
      EXPECT_FALSE(out.finish());
      if (size >= 20 * kBuffer) {
        EXPECT_TRUE(told);
      }
    }
    std::fclose(f);
  }
}
#endif

}  // namespace
