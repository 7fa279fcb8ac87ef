#include "base/open_table.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vt::base {
namespace {

// Every key in one home slot: each look-up walks past the others.
struct SameHash {
  std::size_t operator()(int) const { return 7; }
};

// Insertions from empty through several growths, each key twice, with string keys,
// pointer keys (aligned, so their low bits are alike) and keys that all collide.
TEST(OpenTable, FindsWhatWasInsertedThroughGrowthAndCollisions) {
  std::vector<std::string> texts;
  for (int i = 0; i < 500; ++i) texts.push_back("com.example.app" + std::to_string(i));

  OpenTable<std::string_view, int> by_text;
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const auto [value, added] = by_text.try_emplace(texts[i], static_cast<int>(i));
      EXPECT_EQ(added, round == 0) << texts[i];
      EXPECT_EQ(value, static_cast<int>(i) + round);
      ++by_text[texts[i]];
    }
  }
  EXPECT_EQ(by_text.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    ASSERT_NE(by_text.find(texts[i]), nullptr) << texts[i];
    EXPECT_EQ(*by_text.find(texts[i]), static_cast<int>(i) + 2);
  }
  EXPECT_EQ(by_text.find("com.example.app"), nullptr);
  std::map<std::string_view, int> visited;
  by_text.for_each([&](std::string_view key, int value) { visited.emplace(key, value); });
  EXPECT_EQ(visited.size(), texts.size());
  EXPECT_EQ(visited.at("com.example.app7"), 9);

  OpenTable<const std::string*, std::size_t> by_address(4);
  for (std::size_t i = 0; i < texts.size(); ++i) by_address[&texts[i]] = i;
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(*by_address.find(&texts[i]), i);

  OpenTable<int, int, SameHash> colliding;
  for (int key = 0; key < 40; ++key) colliding[key] = -key;
  for (int key = 0; key < 40; ++key) EXPECT_EQ(*colliding.find(key), -key) << key;
  EXPECT_EQ(colliding.find(40), nullptr);
  EXPECT_EQ(colliding.size(), 40u);

  const OpenTable<int, int> empty;
  EXPECT_EQ(empty.find(0), nullptr);
  EXPECT_EQ(empty.size(), 0u);
}

}  // namespace
}  // namespace vt::base
