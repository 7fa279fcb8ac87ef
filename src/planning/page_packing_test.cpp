/*
 * Checks where an item lands, and the first-fit scan on its own. Layouts are written as text and
 * parsed; each placement case names the expected place, from which the whole expected layout is
 * built and compared with the result. That also catches changes elsewhere in the layout, and a
 * layout altered by a refused placement.
 */
#include "planning/page_packing.hpp"

#include <gtest/gtest.h>

#include "layout/testing/layout_text.hpp"

namespace vt::planning {
namespace {

using layout::testing::layout_from_text;
using layout::testing::layout_to_text;

// `count` apps named x0, x1, ... as text.
std::string apps(int count) {
  // Each name brings its own leading space, so the result can follow "page:" or another item
  // directly.
  std::string out;
  for (int i = 0; i < count; ++i) out += " x" + std::to_string(i);
  return out;
}

// Parses the token as the sole item of page 1, then takes it out: index 1 skips the Dock. The
// token must yield at least one element.
plist::Value item_from_text(const std::string& token) {
  return (*layout_from_text("dock:\npage: " + token)[1].as_array())[0];
}

enum class Placed { OnLastPage, OnNewPage, Not };

struct PlaceCase {
  const char* name;
  std::string layout;
  const char* item;
  Placed expected;
  GridMetrics grid = {};
};

// The widget cases turn on shape as well as count. With 20 apps, a 2x2 widget passes the count at
// 24 cells, but the apps fill rows 0 to 4 and leave a free strip one row high. With 16 apps, rows
// 4 and 5 are wholly free and take the medium widget.
TEST(PlaceAtEnd, FillsTheLastPageThenOpensOne) {
  const PlaceCase cases[] = {
      {"23 apps take one more", "dock:\npage:" + apps(23), "new", Placed::OnLastPage},
      {"24 apps take none", "dock:\npage:" + apps(24), "new", Placed::OnNewPage},
      {"a small widget and 19 apps take an app without a cell test",
       "dock:\npage: widget:small:w" + apps(19), "new", Placed::OnLastPage},
      {"20 apps leave no 2x2 block", "dock:\npage:" + apps(20), "widget:small:w",
       Placed::OnNewPage},
      {"16 apps leave rows 4 and 5 for a medium widget", "dock:\npage:" + apps(16),
       "widget:medium:w", Placed::OnLastPage},
      {"a page with a widget takes no other widget", "dock:\npage: widget:small:w",
       "widget:small:v", Placed::OnNewPage},
      {"a page with an unknown element of 4x4 takes no widget", "dock:\npage: unknown:card",
       "widget:small:v", Placed::OnNewPage},
      {"the Dock alone: the item opens page 1", "dock: a", "new", Placed::OnNewPage},
      {"an empty last page takes what fits the grid", "dock:\npage: a\npage:", "widget:-:w",
       Placed::OnLastPage},
      {"a last container that is not a list is not written into", "dock:\npage!", "new",
       Placed::OnNewPage},
      {"the page limit reached with a full last page", "dock:\npage: a\npage:" + apps(24), "new",
       Placed::Not, GridMetrics{.max_pages = 2}},
      {"a 4x4 widget on a grid of 3 rows", "dock:\npage:", "widget:-:w", Placed::Not,
       GridMetrics{.rows = 3}},
      {"a large widget on a page of 3 rows, a new page no better", "dock:\npage: a",
       "widget:large:w", Placed::Not, GridMetrics{.rows = 3}},
  };
  for (const PlaceCase& c : cases) {
    const layout::IconState before = layout_from_text(c.layout);
    layout::IconState lists = before;
    const plist::Value item = item_from_text(c.item);
    // The item is passed as a copy because the expected layout below needs it as well.
    const bool placed = place_at_end(lists, item, c.grid);

    // For Placed::Not neither line below applies, so the expected layout stays equal to the one
    // before the call.
    layout::IconState expected = before;
    if (c.expected == Placed::OnLastPage) expected.back().as_array()->push_back(item);
    if (c.expected == Placed::OnNewPage) expected.push_back(plist::Array{item});
    EXPECT_EQ(placed, c.expected != Placed::Not) << c.name;
    EXPECT_EQ(lists, expected) << c.name << "\ngot:\n" << layout_to_text(lists);
  }
}

TEST(FitsFirstFit, PlacesInOrderAtTheFirstFreeBlock) {
  using layout::Span;
  struct Case {
    const char* name;
    std::vector<Span> footprints;
    bool fits;
  };
  // The 4x4 and 4x2 pair uses rows 0 to 3, then 4 and 5. With an app first, the 4x4 block goes to
  // rows 1 to 4, and the 4x2 block finds just row 5 wholly free, so the same grid no longer holds
  // them. Six 2x2 blocks go two abreast in three bands and use all 24 cells.
  const Case cases[] = {
      {"nothing fits anywhere", {}, true},
      {"two 4x4 widgets on 6x4", {{4, 4}, {4, 4}}, false},
      {"a 4x4 and a 4x2 fill it", {{4, 4}, {4, 2}}, true},
      {"an app first pushes a 4x4 down beyond the grid", {{1, 1}, {4, 4}, {4, 2}}, false},
      {"2x2 blocks side by side", {{2, 2}, {2, 2}, {2, 2}, {2, 2}, {2, 2}, {2, 2}}, true},
      {"wider than the grid", {{5, 1}}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(fits_first_fit(c.footprints, 6, 4), c.fits) << c.name;
}

}  // namespace
}  // namespace vt::planning
