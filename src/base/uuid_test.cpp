/*
 * Checks the shape of 100 generated UUIDs and that no two are equal.
 */
#include "base/uuid.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace vt::base {
namespace {

TEST(UuidV4, HyphenatedVersion4AndDistinct) {
  // The third group must start with 4 and the fourth with 8, 9, a or b.
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const auto id = uuid_v4();
    ASSERT_TRUE(id.has_value());
    EXPECT_TRUE(std::regex_match(*id, form)) << *id;
    seen.insert(*id);
  }
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace vt::base
