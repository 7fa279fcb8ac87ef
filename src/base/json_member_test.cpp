/*
 * Pins down how JSON lookups treat absent members and values of the wrong type: a null pointer
 * instead of an exception, and a fixed truth table.
 */
#include "base/json_member.hpp"

#include <gtest/gtest.h>

namespace vt::base {
namespace {

using nlohmann::json;

TEST(JsonMember, FindsOnlyMembersOfObjects) {
  const json object = {{"a", 1}};
  ASSERT_NE(member(object, "a"), nullptr);
  EXPECT_EQ(*member(object, "a"), 1);
  EXPECT_EQ(member(object, "b"), nullptr);
  // The array and the bare string both contain the text "a", yet neither is an object, so the
  // lookup gives null.
  EXPECT_EQ(member(json::array({"a"}), "a"), nullptr);
  EXPECT_EQ(member(json("a"), "a"), nullptr);
}

TEST(JsonMember, TruthIsNonZeroOrNonEmpty) {
  // Signed, unsigned and floating zeros have separate rows because nlohmann stores each as its own
  // type.
  const std::pair<json, bool> cases[] = {
      {json(), false},
      {false, false},
      {true, true},
      {0, false},
      {-1, true},
      {0u, false},
      {18446744073709551615u, true},
      {0.0, false},
      {0.5, true},
      {"", false},
      {"0", true},
      {json::array(), false},
      {json::array({0}), true},
      {json::object(), false},
      {json::object({{"a", 0}}), true},
      {json::binary({}), false},
      {json::binary({0}), true},
  };
  for (const auto& [value, truthy] : cases) EXPECT_EQ(is_truthy(&value), truthy) << value.dump();
  EXPECT_FALSE(is_truthy(nullptr));
}

}  // namespace
}  // namespace vt::base
