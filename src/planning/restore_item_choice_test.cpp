/*
 * Table-driven tests for the restore item choice and the grid reader. Pairs of layouts in a short
 * text form go through choose_restore_items, and each case states either the complete
 * RestoreChoices or the exact refusal. Whole values are compared, so an unexpected extra choice
 * fails a case just as a missing one does. The grid reader is checked the same way on JSON
 * metadata.
 */
#include "planning/restore_item_choice.hpp"

#include <gtest/gtest.h>

#include "layout/testing/layout_text.hpp"

namespace vt::planning {
namespace {

using layout::testing::layout_from_text;
using nlohmann::json;

// The constant of the same name in the tested code sits in an unnamed namespace and can't be
// reached from here, so a change of wording must be made in both places.
constexpr const char* kCannotTellApart =
    "This snapshot can't be restored: an item on your iPhone now appears twice or has no "
    "identifier, so Vellumtide can't safely tell it apart.";

// `count` is the number of items left without a cell, not the number of new items.
std::string pages_full(int count) {
  return "This snapshot can't be restored: all Home Screen pages would be full, with no room for " +
         std::to_string(count) +
         " web shortcut(s) or widget(s) added since it was saved. Delete a few items on your "
         "iPhone, then try again.";
}

// An empty `refusal` means the choice must succeed and equal `expected`; otherwise `expected` is
// ignored. The last two members have defaults, so a case can leave them out.
struct ChoiceCase {
  const char* name;
  const char* saved;
  const char* phone;
  IdentitySet installed;
  RestoreChoices expected;
  std::string refusal = {};
  GridMetrics grid = {};
};

TEST(ChooseRestoreItems, DecidesEveryItemNotOnBothSides) {
  // Two cells on a page and at most two pages, so "page: a z" and "page: b" leave exactly one free
  // cell.
  const GridMetrics tiny{.rows = 1, .columns = 2, .max_pages = 2};
  // In the case with a shortcut and a widget, three new items compete for one free cell, hence the
  // count of 2. In the last case x leaves the first page, but b and y still fill the last one, so
  // the clip is refused.
  const ChoiceCase cases[] = {
      {"the same items in another arrangement",
       "dock: a\npage: b folder(F: c)\npage: d",
       "dock: d\npage: c b a",
       {},
       {}},
      {"an app deleted since", "dock: a\npage: b", "dock: a\npage:", {}, {.left_out = {"b"}}},
      {"an app moved to the App Library",
       "dock: a\npage: b",
       "dock: a\npage:",
       {"b"},
       {.returned = {"b"}}},
      {"a web clip without any address comes back",
       "dock:\npage: clip:c a",
       "dock:\npage: a",
       {},
       {.returned = {"c"}}},
      {"a web clip with a clip identifier is gone",
       "dock:\npage: clip:c#k a",
       "dock:\npage: a",
       {},
       {.left_out = {"c"}}},
      {"a web clip re-added with its address takes the old place",
       "dock:\npage: clip:old@https://a/ a",
       "dock:\npage: a clip:new@https://a/",
       {},
       {.replaced = {{"old", "new"}}}},
      {"of two re-added clips the first in phone order takes the place",
       "dock:\npage: clip:old@https://a/",
       "dock: clip:n2@https://a/\npage: clip:n1@https://a/",
       {},
       {.added = {"n1"}, .replaced = {{"old", "n2"}}}},
      {"a widget re-added in another size is new",
       "dock:\npage: widget:medium:p:k#old",
       "dock:\npage: widget:small:p:k#new",
       {},
       {.added = {"new"}, .left_out = {"old"}}},
      {"a stack holding a removed widget's app and kind takes its place",
       "dock:\npage: widget:small:p:k#old",
       "dock:\npage: stack:small[q:j,p:k]#new",
       {},
       {.replaced = {{"old", "new"}}}},
      {"an identity saved more often than on the phone, not installed",
       "dock:\npage: a a b",
       "dock:\npage: a b",
       {},
       {}},
      {"a new item without identity",
       "dock:\npage: a",
       "dock:\npage: a widget:small:p",
       {},
       {},
       kCannotTellApart},
      {"an app on the phone twice, saved once",
       "dock:\npage: a",
       "dock:\npage: a a",
       {},
       {},
       kCannotTellApart},
      {"a full last page: the shortcut goes first, the installed app to the App Library",
       "dock:\npage: a z\npage: b",
       "dock:\npage: a z\npage: b n clip:c@https://c/",
       {"a", "b", "n", "z"},
       {.added = {"c"}, .to_library = {"n"}},
       {},
       tiny},
      {"installed apps that find no room go to the App Library without a refusal",
       "dock:\npage: a z\npage: b",
       "dock:\npage: a z\npage: b m n",
       {"m", "n"},
       {.added = {"m"}, .to_library = {"n"}},
       {},
       tiny},
      {"no cell left for one shortcut",
       "dock:\npage: a z\npage: b y",
       "dock:\npage: a z\npage: b y clip:c@https://c/",
       {},
       {},
       pages_full(1),
       tiny},
      {"no cell left for a shortcut and a widget",
       "dock:\npage: a z\npage: b",
       "dock:\npage: a z\npage: b clip:c@https://c/ widget:small:p#w clip:d@https://d/",
       {},
       {},
       pages_full(2),
       tiny},
      {"left-out items make no room on the pages they leave",
       "dock:\npage: a x\npage: b y",
       "dock:\npage: a\npage: b y clip:c@https://c/",
       {},
       {},
       pages_full(1),
       tiny},
  };
  for (const ChoiceCase& c : cases) {
    const auto result = choose_restore_items(layout_from_text(c.saved), layout_from_text(c.phone),
                                             c.installed, c.grid);
    if (c.refusal.empty()) {
      // ASSERT ends the whole test, because the next line would otherwise read a value or an error
      // that isn't there. A mere mismatch uses EXPECT, so the later cases still run.
      ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error().message;
      EXPECT_EQ(*result, c.expected) << c.name;
    } else {
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error(), base::make_error(base::ErrorCode::Conflict, c.refusal)) << c.name;
    }
  }
}

TEST(ReadGridMetrics, TakesPositiveMetricsAndCapsTheGrid) {
  // nlohmann turns a braced list of pairs that start with a string into an object, which is why
  // the metadata below needs so many braces.
  struct Case {
    json meta;
    GridMetrics expected;
  };
  // Numeric strings count as numbers, 0 and -2 give way to the defaults, and 5.9 is cut to 5. 1e30
  // pages end at the largest signed 64-bit value, as pages have no cap of their own, while
  // oversized rows and columns stop at 64.
  const Case cases[] = {
      {json::object(), {}},
      {json::array(), {}},
      {{{"metrics", "none"}}, {}},
      {{{"metrics", {{"homeScreenIconRows", "7"}}}}, {.rows = 7}},
      {{{"metrics", {{"homeScreenIconRows", 0}, {"homeScreenIconColumns", -2}}}}, {}},
      {{{"metrics", {{"homeScreenIconColumns", 5.9}, {"homeScreenIconMaxPages", 20}}}},
       {.columns = 5, .max_pages = 20}},
      {{{"metrics",
         {{"homeScreenIconRows", 4294967296LL},
          {"homeScreenIconColumns", "100000000000"},
          {"homeScreenIconMaxPages", 1e30}}}},
       {.rows = 64, .columns = 64, .max_pages = 9223372036854775807ULL}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_grid_metrics(c.meta), c.expected) << c.meta.dump();
}

}  // namespace
}  // namespace vt::planning
