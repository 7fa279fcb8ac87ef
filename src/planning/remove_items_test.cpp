/*
 * Checks the removal of items from a layout against a table of layouts written as text. Each row
 * is parsed and run through remove_items_by_id, whose result must equal the expected layout. That
 * result then serves as the yardstick for remove_items_tail and view_removal, so a single row
 * holds all three to the same pruning rules. A separate test looks at the keys of a folder that
 * has to be rebuilt.
 */
#include "planning/remove_items.hpp"

#include <gtest/gtest.h>

#include "layout/testing/layout_text.hpp"

namespace vt::planning {
namespace {

using layout::testing::layout_from_text;
using layout::testing::layout_to_text;

// Both layouts are in the text form, where `|` separates the pages of a folder. A new row needs at
// least a Dock line, because the test reads the last container of the result.
struct RemoveCase {
  const char* name;
  const char* layout;
  IdentitySet ids;
  const char* expected;
};

TEST(RemoveItemsById, PrunesAndTidies) {
  const RemoveCase cases[] = {
      {"empty set copies everything",
       "dock: a\npage:\npage: folder(F) folder(G:) b\npage:",
       {},
       "dock: a\npage:\npage: folder(F) folder(G:) b\npage:"},
      {"emptied third page is dropped, the fourth moves up",
       "dock: a\npage: b\npage: c c\npage: d",
       {"c"},
       "dock: a\npage: b\npage: d"},
      {"emptied first page and Dock stay",
       "dock: a\npage: b\npage: c",
       {"a", "b"},
       "dock:\npage:\npage: c"},
      {"pages empty before stay wherever they stand",
       "dock: a\npage:\npage: b\npage:\npage: c",
       {"b"},
       "dock: a\npage:\npage:\npage: c"},
      {"emptied folder is dropped",
       "dock:\npage: folder(F: a | b) c",
       {"a", "b"},
       "dock:\npage: c"},
      {"emptied folder page is dropped, an empty one stays",
       "dock:\npage: folder(F: a | | b)",
       {"a"},
       "dock:\npage: folder(F: | b)"},
      {"already empty folders stay",
       "dock:\npage: folder(F) folder(G:) a",
       {"a"},
       "dock:\npage: folder(F) folder(G:)"},
      {"folders inside folders are pruned alike",
       "dock:\npage: folder(F: folder(G: a) b)",
       {"a"},
       "dock:\npage: folder(F: b)"},
      {"an item without identity goes only with the empty identity",
       "dock:\npage: widget:small:w unknown:u a",
       {"a"},
       "dock:\npage: widget:small:w unknown:u"},
      {"the empty identity takes every such item",
       "dock:\npage: widget:small:w clip:c a",
       {""},
       "dock:\npage: clip:c a"},
      {"web clips, widgets and stacks go by their displayIdentifier",
       "dock:\npage: clip:c@https://x/ widget:small:w#w1 stack:small[p:k]#s1 a",
       {"c", "w1", "s1"},
       "dock:\npage: a"},
      {"a list standing in a page is not looked into, a page that is no list is kept",
       "dock:\npage: <list> a\npage!",
       {"a"},
       "dock:\npage: <list>\npage!"},
  };
  for (const RemoveCase& c : cases) {
    const layout::IconState input = layout_from_text(c.layout);
    const layout::IconState before = input;
    const layout::IconState result = remove_items_by_id(input, c.ids);
    EXPECT_EQ(result, layout_from_text(c.expected)) << c.name << "\ngot:\n"
                                                    << layout_to_text(result);
    // The input is only viewed by the removal, so it must come out unchanged.
    EXPECT_EQ(input, before) << c.name;

    const RemovalTail tail = remove_items_tail(input, c.ids);
    // In the row where c is removed from four containers, the emptied one is dropped, so the tail
    // must count three and hold the page with d.
    EXPECT_EQ(tail.containers, result.size()) << c.name;
    EXPECT_EQ(tail.last, result.back()) << c.name;

    // The view stands for the copy, and for the layout itself only when nothing went.
    const RemovalView view = view_removal(input, c.ids);
    // Viewing the finished copy with no ids removes nothing, which puts it in a form that can be
    // compared with the view of the input.
    EXPECT_TRUE(same_removal_views(view, view_removal(result, {}))) << c.name;
    EXPECT_EQ(same_removal_views(view, view_removal(input, {})), result == input) << c.name;
  }
}

TEST(RemoveItemsById, KeepsAFoldersOtherKeysInPlace) {
  const layout::IconState input =
      layout_from_text("dock:\npage: folder(F: a b){z=1,displayIdentifier=f.id}");
  const layout::IconState result = remove_items_by_id(input, {"a"});
  // Container 0 is the Dock, so this is the first element of the first page.
  const plist::Dict& folder = *(*result[1].as_array())[0].as_dict();
  std::vector<std::string> keys;
  for (const plist::DictEntry& entry : folder) keys.push_back(entry.key.str());
  // Dropping a changes the folder, so it is built anew key by key. The new page list must take the
  // place of the old one, not move behind z or displayIdentifier.
  EXPECT_EQ(keys, (std::vector<std::string>{"displayName", "iconLists", "listType", "z",
                                            "displayIdentifier"}));
  EXPECT_EQ(layout_to_text(result), "dock:\npage: folder(F: b){z=1,d=f.id}\n");
}

}  // namespace
}  // namespace vt::planning
