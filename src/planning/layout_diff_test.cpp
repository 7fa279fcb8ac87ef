/*
 * Checks the position-by-position comparison and the texts that name elements in it. The
 * comparison cases derive changed layouts from one base, with a Dock of one app and a page of two
 * apps and a folder, then compare the full JSON result, so extra, missing or reordered differences
 * fail too. The second test feeds single elements to the summary function.
 */
#include "planning/layout_diff.hpp"

#include <gtest/gtest.h>

#include "layout/testing/layout_builder.hpp"

namespace vt::planning {
namespace {

using layout::testing::app;
using layout::testing::dict;
using layout::testing::folder;
using layout::testing::web_clip;
using nlohmann::json;
using plist::Array;
using plist::Value;

// Passing nullptr for a side makes a JSON null, the form expected where that side has no element.
json difference(int container, int index, json before, json after) {
  return {{"after", after}, {"before", before}, {"container", container}, {"index", index}};
}

// Works on its own copy, so the layout an element is taken from stays unchanged. The element must
// be a dictionary, as the result of as_dict() is used unchecked.
Value with(Value element, std::string key, Value value) {
  element.as_dict()->set(key, std::move(value));
  return element;
}

TEST(DiffLayouts, ComparesPositionByPosition) {
  const auto base =
      layout::testing::layout(Array{app("com.example.dock", "Dock")},
                              {Array{app("com.example.a", "A"), app("com.example.b", "B"),
                                     folder("Tools", {Array{app("com.example.t", "T")}})}});
  // Key order and volatile keys are tested on different elements: the two apps are replaced below
  // by copies from base with one key set, while the Dock app and the folder keep their reversed
  // keys.
  auto volatile_changed = layout::testing::with_keys_reversed(base);
  (*volatile_changed[1].as_array())[0] =
      with((*base[1].as_array())[0], "iconModDate", plist::Date::from_seconds(1.0));
  (*volatile_changed[1].as_array())[1] =
      with((*base[1].as_array())[1], "bundleVersion", Value("9.9"));

  // Three elements become four, so indexes 0 to 2 each show the neighbour that moved in, and index
  // 3 has nothing before it.
  auto inserted = base;
  auto& page = *inserted[1].as_array();
  page.insert(page.begin(), app("com.example.new", "New"));

  // The folder is one element of its page, so adding a member gives a single difference at index 2
  // with the same text on both sides.
  auto folder_member_changed = base;
  (*folder_member_changed[1].as_array())[2] =
      folder("Tools", {Array{app("com.example.t", "T"), app("com.example.u")}});

  auto page_added = base;
  // The app has no display name and is expected under its identity, the web clip under its name.
  page_added.push_back(Array{app("com.example.c"), web_clip("com.example.clip", "Clip")});

  // Dates go to the phone in whole seconds: a fraction alone is no difference.
  const auto dated = [&base](double a_date, double b_date) {
    auto out = base;
    auto& items = *out[1].as_array();
    items[0] = with(items[0], "installedDate", plist::Date::from_seconds(a_date));
    items[1] = with(items[1], "installedDate", plist::Date::from_seconds(b_date));
    return out;
  };

  // A string in place of the page reads as an empty container, so its three elements are expected
  // as removed.
  auto page_not_a_list = base;
  page_not_a_list[1] = Value("not a page");

  const struct {
    const char* name;
    layout::IconState after;
    json expected;
  } cases[] = {
      {"identical", base, json::array()},
      {"volatile keys and key order only", volatile_changed, json::array()},
      {"insertion shifts the page",
       inserted,
       {difference(1, 0, "A", "New"), difference(1, 1, "B", "A"),
        difference(1, 2, "[folder] Tools", "B"), difference(1, 3, nullptr, "[folder] Tools")}},
      {"folder member changed",
       folder_member_changed,
       {difference(1, 2, "[folder] Tools", "[folder] Tools")}},
      {"one more page",
       page_added,
       {difference(2, 0, nullptr, "com.example.c"), difference(2, 1, nullptr, "Clip")}},
      {"page that is not a list",
       page_not_a_list,
       {difference(1, 0, "A", nullptr), difference(1, 1, "B", nullptr),
        difference(1, 2, "[folder] Tools", nullptr)}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(diff_layouts(base, c.after), c.expected) << c.name;
  }
  // Cut to the second, 100.75 becomes 100 and 101.25 becomes 101, so both apps match their earlier
  // dates.
  EXPECT_EQ(diff_layouts(dated(100.0, 101.0), dated(100.75, 101.25)), json::array());
  // Here the second app goes from 100 to 101 even after the cut, while the first still matches.
  // The text on both sides is "B" because the summary does not show dates.
  EXPECT_EQ(diff_layouts(dated(100.0, 100.0), dated(100.75, 101.25)),
            json::array({difference(1, 1, "B", "B")}));
  // The Dock is container 0, and a missing side reads as null both ways round.
  auto dock_emptied = base;
  dock_emptied[0] = Array{};
  EXPECT_EQ(diff_layouts(base, dock_emptied), json::array({difference(0, 0, "Dock", nullptr)}));
  // The longer layout is now the first argument, which covers a container missing from the after
  // side.
  EXPECT_EQ(diff_layouts(page_added, base), json::array({difference(2, 0, "com.example.c", nullptr),
                                                         difference(2, 1, "Clip", nullptr)}));
}

TEST(ItemSummaryText, NamesEachKindOfElement) {
  // Has no displayName at all, and serves as the base for the case where the name is a number.
  const Value nameless_folder = dict({{"listType", "folder"}, {"iconLists", Array{}}});
  const struct {
    const char* name;
    std::optional<Value> element;
    json expected;
  } cases[] = {
      {"nothing", std::nullopt, nullptr},
      {"not a dictionary", Value("com.example.a"), nullptr},
      {"folder", folder("Games", {}), "[folder] Games"},
      {"folder with an empty name", folder("", {}), "[folder] "},
      {"folder without a name", nameless_folder, "[folder] None"},
      {"folder with a name that is not text",
       with(nameless_folder, "displayName", Value(std::int64_t{3})), "[folder] None"},
      {"app with a name", app("com.example.a", "Alpha"), "Alpha"},
      {"empty name falls back to the identity",
       with(app("com.example.a"), "displayName", Value("")), "com.example.a"},
      {"web clip by its display identifier", web_clip("clip-1"), "clip-1"},
      {"nothing to name it by", dict({{"iconType", "custom"}}), ""},
  };
  for (const auto& c : cases) {
    // An empty optional turns into a null pointer, the way diff_layouts passes a missing element.
    EXPECT_EQ(item_summary_text(c.element ? &*c.element : nullptr), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace vt::planning
