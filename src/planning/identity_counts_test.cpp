#include "planning/identity_counts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vt::planning {
namespace {

// A table that starts empty grows past its first slots, and an identity counted down to
// 0 or erased is absent: not found, not listed, and not compared.
TEST(IdentityCounts, GrowsAndTreatsACountOfZeroAsAbsent) {
  std::vector<std::string> texts;
  for (int i = 0; i < 100; ++i) texts.push_back("com.example.app" + std::to_string(i));
  std::vector<std::string_view> ids(texts.begin(), texts.end());
  ids.insert(ids.end(), texts.begin(), texts.end());

  IdentityCounts grown;
  for (std::string_view id : ids) ++grown[id];
  const IdentityCounts sized = count_identities(ids);
  for (std::string_view id : texts) EXPECT_EQ(grown.count(id), 2u) << id;
  EXPECT_EQ(grown.count(""), 0u);
  EXPECT_EQ(grown, sized);

  grown.erase("com.example.app7");
  --grown["com.example.app8"];
  --grown["com.example.app8"];
  EXPECT_FALSE(grown.contains("com.example.app7"));
  EXPECT_FALSE(grown.contains("com.example.app8"));
  EXPECT_NE(grown, sized);
  EXPECT_EQ(collect_ids_in_excess(sized, grown),
            (std::vector<std::string>{"com.example.app7", "com.example.app8"}));
  EXPECT_TRUE(collect_ids_in_excess(grown, sized).empty());

  IdentityCounts without = sized;
  without.erase("com.example.app7");
  without.erase("com.example.app8");
  EXPECT_EQ(grown, without);
  EXPECT_EQ(IdentityCounts(), count_identities({}));
}

}  // namespace
}  // namespace vt::planning
