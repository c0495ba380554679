#include "fileio.h"

#include <gtest/gtest.h>

#include <optional>

#include "testsupport.h"

namespace {

#ifndef _WIN32

TEST(FileBytesTest, LoadsEveryKindOfInput) {
  scratch dir;
  const std::string text = "A,B\n\nA->B\n";
  std::optional<filebytes> mapped = loadfile(dir.file("in.txt", text));
  ASSERT_TRUE(mapped);
  EXPECT_EQ(mapped->view(), text);
  std::optional<filebytes> empty = loadfile(dir.file("empty.txt", ""));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->view(), "");
  // Not a regular file: read through the same descriptor.
  std::optional<filebytes> device = loadfile("/dev/null");
  ASSERT_TRUE(device);
  EXPECT_EQ(device->view(), "");
  EXPECT_FALSE(loadfile(dir.file("x", "")).value().shrank());
  EXPECT_FALSE(loadfile("/tmp"));
  EXPECT_FALSE(loadfile("/nonexistent/in.txt"));
  mapped->release();
  EXPECT_EQ(mapped->view(), "");
}

// A file that shrinks while it is mapped reads as NUL bytes where it lost
// pages instead of ending the process, and shrank() says so.
TEST(FileBytesTest, InputThatShrinksIsFoundOut) {
  scratch dir;
  const std::string text(1 << 16, 'A');
  std::filesystem::path in = dir.file("in.txt", text);
  std::optional<filebytes> bytes = loadfile(in);
  ASSERT_TRUE(bytes);
  std::filesystem::resize_file(in, 0);
  EXPECT_EQ(bytes->view()[text.size() - 1], '\0');
  EXPECT_TRUE(bytes->shrank());
  bytes.reset();

  // Shorter by less than a page: no signal, but the file is found shorter.
  std::filesystem::path tail = dir.file("tail.txt", text);
  bytes = loadfile(tail);
  ASSERT_TRUE(bytes);
  std::filesystem::resize_file(tail, text.size() - 1);
  EXPECT_FALSE(bytes->shrank());
  bytes->release();
  EXPECT_TRUE(bytes->shrank());
  bytes.reset();
}

#endif

}  // namespace
