#include "nametable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Names of every length around the one the table holds itself, with the
// bytes a length or a mark could be taken for, read back by id.
TEST(NameTable, GivesBackEachName) {
  const std::vector<std::string> names = {"",
                                          "a",
                                          std::string(15, 'x'),
                                          std::string(16, 'y'),
                                          std::string("\xff\0\x0f", 3),
                                          std::string(14, '\xff') + "\x0f",
                                          std::string(15, '\xff'),
                                          std::string(300, '\0'),
                                          "d00000001"};
  nametable table;
  for (const std::string& name : names) table.push_back(name);
  ASSERT_EQ(table.size(), names.size());
  for (std::uint32_t id = 0; id < names.size(); ++id) {
    SCOPED_TRACE(id);
    EXPECT_EQ(table[id], names[id]);
    // A long name stays a view of its bytes; a short one is the table's own.
    EXPECT_EQ(table[id].data() == names[id].data(), !nametable::holdsinline(names[id]));
  }
}

}  // namespace
