/*
 * Checks the JSON text of layout summaries against layouts built in code. Most cases parse the
 * text and compare whole objects or single members, which ignores the order of keys, so one test
 * also searches the raw text for that order. The first three tests go through summarize_layout,
 * which counts items while writing them; the last uses dock_and_pages, which writes the same items
 * without counting.
 */
#include "layout/summary.hpp"

#include <gtest/gtest.h>

#include "layout/testing/layout_builder.hpp"

namespace vt::layout {
namespace {

using namespace testing;
using nlohmann::json;

// Two app entries share com.a, one in the Dock and one inside the folder, so the expected
// duplicate shows that folder children are counted together with top-level items.
TEST(SummarizeLayout, DescribesEveryKind) {
  const Value games = folder("Games", {});
  Array icon_lists = {Array{app("com.g1", "G1"), app("com.a")}, Value(7),
                      Array{app("com.g2"), folder("Inner", {{app("com.i")}})}};
  Value folder_of_pages = games;
  folder_of_pages.as_dict()->set("iconLists", std::move(icon_lists));
  // The stack shows member 1, so its containerBundleId is com.s2. It counts as one widget, making
  // four in all, and the keys of its members do not reach allKeys.
  const IconState lists =
      layout({app("com.a", "Alpha"), web_clip("clip.1", "Clip")},
             {{folder_of_pages, widget("small", "com.ws"), widget("medium", "com.wm"),
               widget("large", "com.wl"), stack("medium", {"com.s1", "com.s2"}, 1),
               dict({{"elementType", "spacer"}}), Value("bare")},
              {}});

  // Single-cell items carry no span. The bare string has no keys to list, so it gets a valueType
  // in place of bundleId, keys and name.
  const json expected = json::parse(R"({
    "allKeys": ["bundleIdentifier", "containerBundleIdentifier", "displayIdentifier",
                "displayName", "elementType", "elements", "gridSize", "iconLists", "iconModDate",
                "listType", "userSelectedElementIdentifier", "webClipURL", "widgetIdentifier"],
    "counts": {"app": 5, "folder": 2, "unknown": 2, "webclip": 1, "widget": 4},
    "dock": [
      {"bundleId": "com.a", "id": "0.0", "keys": ["bundleIdentifier", "displayName", "iconModDate"],
       "kind": "app", "name": "Alpha", "path": [0, 0]},
      {"bundleId": "clip.1", "id": "0.1", "keys": ["displayIdentifier", "displayName", "webClipURL"],
       "kind": "webclip", "name": "Clip", "path": [0, 1]}
    ],
    "duplicatePlacements": ["com.a"],
    "pageCount": 2,
    "pages": [[
      {"bundleId": null, "id": "1.0", "keys": ["displayName", "iconLists", "listType"],
       "kind": "folder", "name": "Games", "path": [1, 0], "folderPages": [
        [{"bundleId": "com.g1", "id": "1.0.0.0", "keys": ["bundleIdentifier", "displayName", "iconModDate"],
          "kind": "app", "name": "G1", "path": [1, 0, 0, 0]},
         {"bundleId": "com.a", "id": "1.0.0.1", "keys": ["bundleIdentifier", "iconModDate"],
          "kind": "app", "name": null, "path": [1, 0, 0, 1]}],
        [{"bundleId": "com.g2", "id": "1.0.2.0", "keys": ["bundleIdentifier", "iconModDate"],
          "kind": "app", "name": null, "path": [1, 0, 2, 0]},
         {"bundleId": null, "id": "1.0.2.1", "keys": ["displayName", "iconLists", "listType"],
          "kind": "folder", "name": "Inner", "path": [1, 0, 2, 1], "folderPages": [
           [{"bundleId": "com.i", "id": "1.0.2.1.0.0", "keys": ["bundleIdentifier", "iconModDate"],
             "kind": "app", "name": null, "path": [1, 0, 2, 1, 0, 0]}]]}]
      ]},
      {"bundleId": null, "containerBundleId": "com.ws", "id": "1.1",
       "keys": ["containerBundleIdentifier", "elementType", "gridSize", "widgetIdentifier"],
       "kind": "widget", "name": null, "path": [1, 1], "span": [2, 2]},
      {"bundleId": null, "containerBundleId": "com.wm", "id": "1.2",
       "keys": ["containerBundleIdentifier", "elementType", "gridSize", "widgetIdentifier"],
       "kind": "widget", "name": null, "path": [1, 2], "span": [4, 2]},
      {"bundleId": null, "containerBundleId": "com.wl", "id": "1.3",
       "keys": ["containerBundleIdentifier", "elementType", "gridSize", "widgetIdentifier"],
       "kind": "widget", "name": null, "path": [1, 3], "span": [4, 4]},
      {"bundleId": null, "containerBundleId": "com.s2", "id": "1.4",
       "keys": ["elementType", "elements", "gridSize", "userSelectedElementIdentifier"],
       "kind": "widget", "name": null, "path": [1, 4], "span": [4, 2], "stack": true},
      {"bundleId": null, "id": "1.5", "keys": ["elementType"], "kind": "unknown", "name": null,
       "path": [1, 5], "span": [4, 4]},
      {"id": "1.6", "kind": "unknown", "path": [1, 6], "valueType": "str"}
    ], []]
  })");
  const LayoutSummary summary = summarize_layout(lists);
  EXPECT_EQ(json::parse(summary.text.text), expected) << summary.text.text;
  // Sorted keys on the wire: a folder item begins bundleId, folderPages, id, keys, ...
  EXPECT_NE(summary.text.text.find(R"([[{"bundleId":null,"folderPages")"), std::string::npos);
  // The counts and page count are also kept as fields beside the text and must agree with it.
  // Three lists less the Dock give 2 pages.
  EXPECT_EQ(summary.counts, expected["counts"]);
  EXPECT_EQ(summary.page_count, 2u);
}

// An empty page is still a page, so pageCount is 1 and pages holds one empty list. Kinds that do
// not occur are written as 0, not left out.
TEST(SummarizeLayout, OfAnEmptyLayout) {
  const json expected = json::parse(R"({"allKeys": [],
    "counts": {"app": 0, "folder": 0, "unknown": 0, "webclip": 0, "widget": 0},
    "dock": [], "duplicatePlacements": [], "pageCount": 1, "pages": [[]]})");
  EXPECT_EQ(json::parse(summarize_layout(layout({}, {{}})).text.text), expected);
}

// Everything here occurs twice, yet nothing is a duplicate: web clips are not apps, and a missing
// or empty identifier is not counted.
TEST(SummarizeLayout, CountsOnlyAppsWithIdentifiersAsDuplicates) {
  const IconState lists =
      layout({web_clip("clip"), dict({{"displayName", "no id"}})},
             {{web_clip("clip"), dict({{"displayName", "no id"}}), app(""), app("")}});
  const json summary = json::parse(summarize_layout(lists).text.text);
  EXPECT_EQ(summary["duplicatePlacements"], json::array());
  // The member is written as null, not omitted, when an item has no identifier.
  EXPECT_EQ(summary["dock"][1]["bundleId"], nullptr);
}

TEST(ValueTypeNames, NameEveryKindThatIsNotADictionary) {
  const struct {
    Value value;
    const char* name;
  } cases[] = {
      {Array{}, "list"},
      {Value(true), "bool"},
      {plist::Data{1}, "bytes"},
      {plist::Date{}, "datetime"},
      {Value(0.5), "float"},
      {Value(-1), "int"},
      {Value(std::uint64_t{18446744073709551615u}), "int"},
      {Value("s"), "str"},
      {plist::Uid{3}, "unknown"},
  };
  for (const auto& c : cases) {
    // The tested value stands second on page 1, hence the id 1.1 and the lookup at [0][1].
    const json summary = json::parse(dock_and_pages(layout({}, {{Value(true), c.value}})).text);
    // Comparing the whole object also proves that no other member is written for a value that is
    // not a dictionary.
    EXPECT_EQ(summary["pages"][0][1],
              json({{"id", "1.1"}, {"kind", "unknown"}, {"path", {1, 1}}, {"valueType", c.name}}));
  }
}

}  // namespace
}  // namespace vt::layout
