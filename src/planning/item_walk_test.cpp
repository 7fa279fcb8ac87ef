#include "planning/item_walk.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout/testing/layout_text.hpp"

namespace vt::planning {
namespace {

using layout::ElementKind;
using layout::testing::layout_from_text;

// Two layouts walked with one numbering: folders are entered (at every depth) and not
// listed, an empty list among the items is passed over, each identity keeps its number
// across both layouts, and the numbers count and sort by their texts.
TEST(WalkLeafItems, NumbersIdentitiesAcrossLayouts) {
  const layout::IconState saved =
      layout_from_text("dock: b a\npage: folder(F: c | clip:d@https://d/) <list> a\npage:");
  const layout::IconState phone = layout_from_text("dock: a\npage: widget:small:p#w c e");

  IdentityNumbers numbers;
  const LeafItems<const plist::Value> first = walk_leaf_items(saved, numbers);
  const LeafItems<const plist::Value> second = walk_leaf_items(phone, numbers);

  EXPECT_EQ(first.ids, (std::vector<std::uint32_t>{0, 1, 2, 3, 1}));
  EXPECT_EQ(first.kinds,
            (std::vector<ElementKind>{ElementKind::App, ElementKind::App, ElementKind::App,
                                      ElementKind::WebClip, ElementKind::App}));
  EXPECT_EQ(second.ids, (std::vector<std::uint32_t>{1, 4, 2, 5}));
  EXPECT_EQ(second.kinds[1], ElementKind::Widget);
  EXPECT_EQ(&second.dict(2), phone[1].as_array()->at(1).as_dict());

  ASSERT_EQ(numbers.size(), 6u);
  EXPECT_EQ(numbers.text_of(3), "d");
  EXPECT_EQ(numbers.text_of(4), "w");
  EXPECT_EQ(numbers.find("e"), 5u);
  EXPECT_EQ(numbers.find("F"), std::nullopt);
  EXPECT_EQ(numbers.number_of("c"), 2u);
  EXPECT_EQ(numbers.in_text_order({5, 0, 4, 1}), (std::vector<std::uint32_t>{1, 0, 5, 4}));
  EXPECT_EQ(count_numbers(first.ids, numbers.size()),
            (std::vector<std::uint32_t>{1, 2, 1, 1, 0, 0}));
}

}  // namespace
}  // namespace vt::planning
