/*
 * Checks arrange_layout from JSON arrangement to target and report, and the helpers it rests on:
 * page matching, the item index, metrics and identity keys. The tables of Case share one path: run
 * builds a current layout, derives the arrangement that repeats it, lets the case edit that JSON
 * and compares the outcome, which is either a refusal's code and message or the blocked edits and
 * changes. Refs name items by their position in the current layout, with list 0 for the Dock, so
 * they stay the same however the edit moves things. The later tests also compare the target
 * itself, by value, fingerprint or written bytes.
 */
#include "layout/arrangement.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "../../bench/largest_arrangement.hpp"
#include "base/json_text.hpp"
#include "base/sha256.hpp"
#include "layout/arrange_context.hpp"
#include "layout/fingerprint.hpp"
#include "layout/testing/layout_builder.hpp"
#include "plist/write.hpp"

namespace vt::layout {
namespace {

using namespace testing;
using nlohmann::json;

// Dock 0.0, 0.1; page 1: 1.0, 1.1, folder 1.2 (1.2.0.0, 1.2.0.1), small widget 1.3;
// page 2: 2.0, 2.1, an unknown element 2.2; page 3: 3.0.
IconState home() {
  // The default layout of a Case. The refs in the tables are positions in it, so adding or moving
  // an item here shifts what they name.
  return layout(
      {app("com.d0", "Dock0"), app("com.d1", "Dock1")},
      {{app("com.a", "A"), app("com.b", "B"),
        folder("Games", {{app("com.g1", "G1"), app("com.g2", "G2")}}), widget("small", "com.w")},
       {app("com.c", "C"), app("com.e", "E"), dict({{"elementType", "spacer"}})},
       {app("com.f", "F")}});
}

// Page 1: Outer (1.0) holding Y (1.0.0.0) and Inner (1.0.0.1), which holds X (1.0.0.1.0.0).
IconState nested() {
  return layout({},
                {{folder("Outer", {{app("com.y", "Y"), folder("Inner", {{app("com.x", "X")}})}})}});
}

// Page 1 holds twenty apps, 1.0 to 1.19.
IconState crowded() {
  Array page;
  // The apps get no display name, so reports name them by id, which made_with relies on.
  for (int i = 0; i < 20; ++i) page.push_back(app("com.p" + std::to_string(i)));
  return layout({}, {page});
}

// Covers from up to but not including to, on page 1 only: refs(15, 20) gives 1.15 to 1.19, and
// equal bounds give an empty list.
json refs(int from, int to) {
  json out = json::array();
  for (int i = from; i < to; ++i) out.push_back({{"ref", "1." + std::to_string(i)}});
  return out;
}

// The plain entry, enough for apps, widgets and unknown items. A folder on a page needs its pages
// beside the ref; the plain form is refused there.
json ref(std::string id) {
  return {{"ref", std::move(id)}};
}

json new_folder(std::string name, json pages) {
  return {{"newFolder", true}, {"name", std::move(name)}, {"pages", std::move(pages)}};
}

// The folder's entry sits third on page 1 of an unedited arrangement. The reference goes by
// position, so an edit that erases an earlier entry of that page must use it first.
json& games(json& a) {
  return a["pages"][0][2];
}

// Has the shape that outcome gives a refusal, so that one JSON comparison covers both success and
// failure.
json error(std::string code, std::string message) {
  return {{"error", {std::move(code), std::move(message)}}};
}

json report(json blocked, json changes) {
  return {{"blocked", std::move(blocked)}, {"changes", std::move(changes)}};
}

json no_changes() {
  return report(json::array(), json::object());
}

// Reduces a result to what the tables state. The parts that stay empty for the engine are checked
// here once, and the count of four members makes a member added to the report fail instead of
// passing unseen.
json outcome(const base::Result<ArrangeResult>& result) {
  if (!result)
    return error(std::string(base::error_code_text(result.error().code)), result.error().message);
  const json written = report_json(result->report);
  EXPECT_EQ(written["experimental"], json::array());
  EXPECT_EQ(written["unvalidated"], json::array());
  EXPECT_EQ(written.size(), 4u);
  return report(written["blocked"], written["changes"]);
}

struct Case {
  const char* what;
  std::function<void(json&)> edit;
  json expected;
  // Null stands for no metrics, so the engine works with its default limits.
  json metrics = nullptr;
  std::function<IconState()> current = home;
};

// The arrangement starts as a repeat of the layout, so whatever the outcome shows comes from the
// edit. The layout is built afresh for each case, and no case sees another's changes.
void run(const Case& c) {
  const IconState current = c.current();
  json arrangement = arrangement_of(current);
  c.edit(arrangement);
  EXPECT_EQ(outcome(arrange_layout(current, arrangement, c.metrics)), c.expected) << c.what;
}

// Each case expects a refusal with its exact code and message. Where an arrangement has two
// faults, the expected message also fixes which check comes first.
TEST(ArrangeLayout, RefusesMalformedInput) {
  const Case cases[] = {
      {"no pages", [](json& a) { a = json::object(); },
       error("CONFLICT", "Arrangement must contain pages")},
      {"pages not a list",
       [](json& a) {
         a = {{"pages", 3}};
       },
       error("CONFLICT", "Arrangement must contain pages")},
      {"not an object", [](json& a) { a = json::array(); },
       error("CONFLICT", "Arrangement must contain pages")},
      {"no page, before anything else",
       [](json& a) {
         // Dock and removed are malformed too, yet the page count is what gets reported, because
         // arrange_layout returns before it reads either of them.
         a = {{"pages", json::array()}, {"dock", 5}, {"removed", 5}};
       },
       error("UNSUPPORTED", "The Home Screen needs at least one page")},
      {"removed not a list", [](json& a) { a["removed"] = "1.0"; },
       error("CONFLICT", "Removed list malformed")},
      {"removed twice",
       [](json& a) {
         // The first entry takes the item, so the second finds it already taken.
         a["removed"] = {ref("1.0"), ref("1.0")};
       },
       error("CONFLICT", "Unknown or duplicated item 1.0")},
      {"removed ref not a string",
       [](json& a) {
         // A ref that is not a string reads as an empty id, which is why the expected message ends
         // after the space.
         a["removed"] = {{{"ref", 7}}};
       },
       error("CONFLICT", "Unknown or duplicated item ")},
      {"removed folder", [](json& a) { a["removed"] = {ref("1.2")}; },
       error("UNSUPPORTED", "Only apps can be removed from the Home Screen")},
      {"removed widget", [](json& a) { a["removed"] = {ref("1.3")}; },
       error("UNSUPPORTED", "Only apps can be removed from the Home Screen")},
      {"removed and placed", [](json& a) { a["removed"] = {ref("1.0")}; },
       error("CONFLICT", "Item 1.0 placed twice")},
      {"dock not a list", [](json& a) { a["dock"] = 5; },
       error("CONFLICT", "Arrangement malformed")},
      {"page not a list",
       [](json& a) {
         // The third page becomes an object where a list is needed, although the ref inside it is
         // a good one.
         a["pages"][2] = {{"ref", "3.0"}};
       },
       error("CONFLICT", "Arrangement malformed")},
      {"folder by a plain entry", [](json& a) { games(a) = ref("1.2"); },
       error("CONFLICT", "Unknown item 1.2")},
      {"ref a number",
       [](json& a) {
         a["pages"][0].push_back({{"ref", 5}});
       },
       error("CONFLICT", "Unknown item ")},
      {"bare string", [](json& a) { a["pages"][0].push_back("1.0"); },
       error("CONFLICT", "Folders cannot be nested")},
      {"empty object", [](json& a) { a["pages"][0].push_back(json::object()); },
       error("CONFLICT", "Folders cannot be nested")},
      {"folder in a folder",
       [](json& a) { games(a)["pages"][0].push_back(new_folder("X", {json::array()})); },
       error("CONFLICT", "Folders cannot be nested")},
      {"placed twice", [](json& a) { a["pages"][1].push_back(ref("1.0")); },
       error("CONFLICT", "Item 1.0 placed twice")},
      {"widget into the Dock",
       [](json& a) {
         // The widget is taken off its page first, so that where it lands is the only fault.
         a["pages"][0].erase(3);
         a["dock"].push_back(ref("1.3"));
       },
       error("UNSUPPORTED", "Widgets can't go into folders or the Dock")},
      {"widget into a folder", [](json& a) { a["pages"][0][3] = new_folder("W", {{ref("1.3")}}); },
       error("UNSUPPORTED", "Widgets can't go into folders or the Dock")},
      {"folder name of 41 characters", [](json& a) { games(a)["name"] = std::string(41, 'x'); },
       error("UNSUPPORTED", "Folder names must be 1-40 characters")},
      {"folder name of blanks, before its pages",
       [](json& a) {
         // Both the name and the pages are wrong; the expected message shows that the name is
         // checked first.
         games(a)["name"] = " \t ";
         games(a)["pages"] = 5;
       },
       error("UNSUPPORTED", "Folder names must be 1-40 characters")},
      {"folder name not a string", [](json& a) { games(a)["name"] = 5; },
       error("UNSUPPORTED", "Folder names must be 1-40 characters")},
      {"new folder without pages",
       [](json& a) {
         // The entry has no pages member at all, which is refused just like a folder page that is
         // not a list.
         a["pages"][2].push_back({{"newFolder", true}, {"name", "New"}});
       },
       error("CONFLICT", "Folder pages malformed")},
      {"folder page not a list", [](json& a) { games(a)["pages"] = {5}; },
       error("CONFLICT", "Folder pages malformed")},
      {"app as a folder entry",
       [](json& a) {
         // With a name and pages the entry is read as a folder, and the app found under 1.0 is not
         // one, so the message speaks of a folder.
         a["pages"][0][0] = {{"ref", "1.0"}, {"name", "X"}, {"pages", json::array()}};
       },
       error("CONFLICT", "Unknown or duplicated folder 1.0")},
      {"folder twice", [](json& a) { a["pages"][1].push_back(games(a)); },
       error("CONFLICT", "Unknown or duplicated folder 1.2")},
      {"app left out", [](json& a) { a["pages"][1].erase(0); },
       error("CONFLICT", "Arrangement would drop items")},
      {"folder left out with its children", [](json& a) { a["pages"][0].erase(2); },
       error("CONFLICT", "Arrangement would drop items")},
      {"Dock of five",
       [](json& a) {
         // The unknown element stays behind so that page 2 does not become empty. The Dock then
         // holds 0.0, 0.1, 2.0, 2.1 and 1.0, five entries, one list too long for the default limit
         // while no item is dropped.
         a["pages"][1] = {ref("2.2")};
         a["dock"].insert(a["dock"].end(), {ref("2.0"), ref("2.1"), ref("1.0")});
         a["pages"][0].erase(0);
       },
       error("UNSUPPORTED", "A page or the Dock exceeds its capacity")},
  };
  for (const Case& c : cases) run(c);
}

// Each case succeeds and lists every kind its edit should cause, so an extra kind fails as much as
// a missing one. Blocked edits are still results, not refusals.
TEST(ArrangeLayout, ReportsChangesByKind) {
  // With a blank on either side the name sent has 42 characters, but it is trimmed to 40 before
  // the length check and passes. The test above shows 41 refused.
  const std::string forty(40, 'x');
  const Case cases[] = {
      {"the layout repeated", [](json&) {}, no_changes()},
      {"removed app",
       [](json& a) {
         // The app has to leave its page as well, since a removed item that is still placed is
         // refused.
         a["removed"] = {ref("1.0")};
         a["pages"][0].erase(0);
       },
       report(json::array(), {{"removeFromHomeScreen", {"A"}}})},
      {"removed Dock app",
       [](json& a) {
         // The edit is blocked and yet recorded as a change, so the report shows both.
         a["removed"] = {ref("0.0")};
         a["dock"].erase(0);
       },
       report({"Removing apps straight from the Dock is not supported yet (Dock0)"},
              {{"removeFromHomeScreen", {"Dock0"}}})},
      {"removed folder child",
       [](json& a) {
         // A child can be removed directly by its own id. The folder keeps G2, so it is not
         // reported as emptied.
         a["removed"] = {ref("1.2.0.0")};
         games(a)["pages"][0].erase(0);
       },
       report(json::array(), {{"removeFromHomeScreen", {"G1"}}})},
      {"widget to another page",
       [](json& a) {
         // Widgets are named by id in the changes, unlike apps, which appear with their display
         // name.
         a["pages"][0].erase(3);
         a["pages"][1].push_back(ref("1.3"));
       },
       report({"Moving widgets to another page isn't supported yet"},
              {{"moveAcrossPages", {"1.3"}}})},
      {"unknown item to another page",
       [](json& a) {
         // The element has an unfamiliar type, so taking it to another page is blocked. The next
         // case shows that a new place on its own page is not.
         a["pages"][1].erase(2);
         a["pages"][2].push_back(ref("2.2"));
       },
       report({"Moving Home Screen items Vellumtide doesn't recognise isn't supported"},
              {{"moveAcrossPages", {"2.2"}}})},
      {"unknown item reordered on its page",
       [](json& a) {
         // Moving 2.2 to the front changes its order against 2.0 and 2.1, which is reported for
         // the page, not for the item.
         a["pages"][1] = {ref("2.2"), ref("2.0"), ref("2.1")};
       },
       report(json::array(), {{"moveWithinPage", {"page 2"}}})},
      {"folder name of 40 characters", [&](json& a) { games(a)["name"] = " " + forty + " "; },
       report(json::array(), {{"renameFolder", {"Games \u2192 " + forty}}})},
      {"folder name of 40 characters that are not ASCII",
       [](json& a) {
         // Forty of these are 80 bytes in UTF-8, so the case passes only when the limit counts
         // characters and not bytes.
         std::string name;
         for (int i = 0; i < 40; ++i) name += "\u00e9";
         games(a)["name"] = name;
       },
       report(json::array(), {{"renameFolder",
                               {"Games \u2192 " +
                                [] {
                                  std::string name;
                                  for (int i = 0; i < 40; ++i) name += "\u00e9";
                                  return name;
                                }()}}})},
      {"folder name trimmed to its own", [](json& a) { games(a)["name"] = " Games\u00a0"; },
       no_changes()},
      {"folder renamed", [](json& a) { games(a)["name"] = "Play"; },
       report(json::array(), {{"renameFolder", {"Games \u2192 Play"}}})},
      {"new folder left empty",
       [](json& a) { a["pages"][2].push_back(new_folder("New", {json::array()})); },
       report(json::array(), {{"createFolder", {"New"}}})},
      {"folder children swapped",
       [](json& a) {
         // The same two children on the same folder page, in the other order: G1, G2 becomes G2,
         // G1.
         games(a)["pages"] = {{ref("1.2.0.1"), ref("1.2.0.0")}};
       },
       report(json::array(), {{"moveWithinFolder", {"Games"}}})},
      {"folder children over two pages",
       [](json& a) {
         // The empty page in the middle is no fault. Two filled pages remain, hence
         // multiPageFolder, and G2 now comes before G1, hence moveWithinFolder.
         games(a)["pages"] = {{ref("1.2.0.1")}, json::array(), {ref("1.2.0.0")}};
       },
       report(json::array(), {{"moveWithinFolder", {"Games"}}, {"multiPageFolder", {"Games"}}})},
      {"folder to another page",
       [](json& a) {
         // The entry is copied to page 2 before it is erased from page 1; the other way round
         // games would reach the widget instead. The children travel with the folder and are not
         // reported one by one.
         a["pages"][1].push_back(games(a));
         a["pages"][0].erase(2);
       },
       report(json::array(), {{"moveFolderAcrossPages", {"Games"}}})},
      {"folder emptied",
       [](json& a) {
         // The folder's entry is still sent, but without children, and it is reported as removed.
         // G1 and G2 land on page 3, so each is both out of its folder and across pages.
         games(a)["pages"] = {json::array()};
         a["pages"][2].insert(a["pages"][2].end(), {ref("1.2.0.0"), ref("1.2.0.1")});
       },
       report(json::array(), {{"moveAcrossPages", {"G1", "G2"}},
                              {"moveOutOfFolder", {"G1", "G2"}},
                              {"removeEmptiedFolder", {"Games"}}})},
      {"folder left out, children placed",
       [](json& a) {
         // Here the entry is missing altogether. The children stay on page 1, so there is no
         // moveAcrossPages this time.
         a["pages"][0].erase(2);
         a["pages"][0].insert(a["pages"][0].end(), {ref("1.2.0.0"), ref("1.2.0.1")});
       },
       report(json::array(),
              {{"moveOutOfFolder", {"G1", "G2"}}, {"removeEmptiedFolder", {"Games"}}})},
      {"app from a folder into a new folder on another page",
       [](json& a) {
         // One move gives three kinds at once: out of Games, into the new folder and across pages.
         // The name is sent with blanks and reported trimmed.
         games(a)["pages"][0].erase(0);
         a["pages"][2].push_back(new_folder(" Fun ", {{ref("1.2.0.0")}}));
       },
       report(json::array(), {{"createFolder", {"Fun"}},
                              {"moveAcrossPages", {"G1"}},
                              {"moveIntoFolder", {"G1"}},
                              {"moveOutOfFolder", {"G1"}}})},
      {"new folder in the Dock",
       [](json& a) {
         // The app counts as moved into the Dock and into a folder. The folder's place in the Dock
         // is what blocks the edit.
         a["pages"][0].erase(0);
         a["dock"].push_back(new_folder("Dockies", {{ref("1.0")}}));
       },
       report({"Making or editing folders in the Dock is not supported yet (Dockies)"},
              {{"createFolder", {"Dockies"}}, {"moveIntoDock", {"A"}}, {"moveIntoFolder", {"A"}}})},
      {"folder into the Dock",
       [](json& a) {
         // Only the blocked sentence is expected; the move is not listed among the changes.
         a["dock"].push_back(games(a));
         a["pages"][0].erase(2);
       },
       report({"Moving folders into or out of the Dock is not supported yet (Games)"},
              json::object())},
      {"empty pages at the end",
       [](json& a) {
         // Null is accepted as an empty page. Both pages are reported as added, but the sentence
         // about empty pages appears once, since finish_arrangement asks only whether there is
         // one.
         a["pages"].push_back(json::array());
         a["pages"].push_back(nullptr);
       },
       report({"Empty pages are not supported"}, {{"addPage", {"page 4", "page 5"}}})},
      {"pages swapped", [](json& a) { std::swap(a["pages"][0], a["pages"][1]); },
       report(json::array(), {{"reorderPages", {"pages"}}})},
      {"Dock apps swapped", [](json& a) { std::swap(a["dock"][0], a["dock"][1]); },
       report(json::array(), {{"moveWithinDock", {"Dock"}}})},
      {"app out of the Dock",
       [](json& a) {
         // Leaving the Dock has a kind of its own and is not also a move across pages. The Dock
         // keeps a single app, so its order cannot differ.
         a["dock"].erase(0);
         a["pages"][2].push_back(ref("0.0"));
       },
       report(json::array(), {{"moveOutOfDock", {"Dock0"}}})},
      {"last page merged into the one before",
       [](json& a) {
         // Page 2 still continues page 2, and no target page continues page 3, so that one is
         // reported as removed.
         a["pages"][1].push_back(ref("3.0"));
         a["pages"].erase(2);
       },
       report(json::array(), {{"moveAcrossPages", {"F"}}, {"removePage", {"page 3"}}})},
      {"app into the middle of another page",
       [](json& a) {
         // A lands between C and E. C still comes before E, so no moveWithinPage is expected for
         // page 2.
         a["pages"][0].erase(0);
         a["pages"][1].insert(a["pages"][1].begin() + 1, ref("1.0"));
       },
       report(json::array(), {{"moveAcrossPages", {"A"}}})},
  };
  for (const Case& c : cases) run(c);
}

// The same edits pass or fail depending on the metrics, with cases on both sides of the limits for
// pages, the Dock and folders.
TEST(ArrangeLayout, ChecksCapacitiesAgainstTheMetrics) {
  // Gives a page of 2 × 2 = 4 cells, with one factor as a number and the other as text, since both
  // forms count.
  const json small_grid = {{"homeScreenIconRows", 2}, {"homeScreenIconColumns", "2"}};
  // Each product is 2^64, which wraps to 0 unless the multiplication saturates.
  const json huge = {{"homeScreenIconRows", "4611686018427387904"},
                     {"homeScreenIconColumns", 4},
                     {"homeScreenIconFolderRows", 4294967296.0},
                     {"homeScreenIconFolderColumns", 4294967296}};
  // Page 1 gains a cell, so on the small grid it loses the allowance of a page that was already
  // too full. Page 2 keeps E and the unknown element and is not empty.
  auto move_c_to_page_1 = [](json& a) {
    a["pages"][1].erase(0);
    a["pages"][0].push_back(ref("2.0"));
  };
  // Puts the first per_page × pages apps of the crowded page into one new folder and leaves the
  // rest before it. big_folder(10, 1) leaves 1.10 to 1.19 and adds a folder with one page of ten.
  auto big_folder = [](int per_page, int pages) {
    return [=](json& a) {
      json folder_pages = json::array();
      for (int p = 0; p < pages; ++p)
        folder_pages.push_back(refs(p * per_page, (p + 1) * per_page));
      json page = refs(pages * per_page, 20);
      page.push_back(new_folder("Big", folder_pages));
      a["pages"][0] = page;
    };
  };
  const json big_exceeds = error("UNSUPPORTED", "Folder Big exceeds its capacity");
  // The report that big_folder should give: one folder made and the first `items` apps moved into
  // it, by id. Only a folder of more than one page adds multiPageFolder.
  auto made_with = [](int items, bool multi_page) {
    json moved = json::array();
    for (int i = 0; i < items; ++i) moved.push_back("1." + std::to_string(i));
    json changes = {{"createFolder", {"Big"}}, {"moveIntoFolder", moved}};
    if (multi_page) changes["multiPageFolder"] = {"Big"};
    return report(json::array(), changes);
  };
  const Case cases[] = {
      {"page over the grid as it already was", [](json&) {}, no_changes(), small_grid},
      {"page over the grid and fuller than before", move_c_to_page_1,
       error("UNSUPPORTED", "A page or the Dock exceeds its capacity"), small_grid},
      {"saturated capacities", move_c_to_page_1,
       report(json::array(), {{"moveAcrossPages", {"C"}}}), huge},
      {"Dock of five within a larger Dock",
       [](json& a) {
         // The Dock grows from two entries to five, exactly the limit in the metrics of this case.
         // The two erasures on page 1 both use position 0, because 1.1 moves up once 1.0 is gone.
         a["dock"].insert(a["dock"].end(), {ref("1.0"), ref("1.1"), ref("2.0")});
         a["pages"][0].erase(0);
         a["pages"][0].erase(0);
         a["pages"][1].erase(0);
       },
       report(json::array(), {{"moveIntoDock", {"A", "B", "C"}}}),
       {{"homeScreenIconDockMaxCount", 5}}},
      {"folder page of ten", big_folder(10, 1), big_exceeds, nullptr, crowded},
      {"folder page of ten on a wider folder grid",
       big_folder(10, 1),
       made_with(10, false),
       {{"homeScreenIconFolderColumns", 4}},
       crowded},
      {"folder of sixteen pages", big_folder(1, 16), big_exceeds, nullptr, crowded},
      {"folder of fifteen pages", big_folder(1, 15), made_with(15, true), nullptr, crowded},
      {"folder of sixteen pages allowed by the metrics",
       big_folder(1, 16),
       made_with(16, true),
       {{"homeScreenIconFolderMaxPages", " 16 "}},
       crowded},
      {"empty folder pages are dropped before counting",
       [](json& a) {
         // Sixteen folder pages are sent, fifteen with one app each and an empty one. Sixteen
         // filled pages were refused above, so this passes only if the empty page is dropped
         // before the count.
         json folder_pages = json::array();
         for (int p = 0; p < 15; ++p) folder_pages.push_back(refs(p, p + 1));
         folder_pages.push_back(json::array());
         a["pages"][0] = refs(15, 20);
         a["pages"][0].push_back(new_folder("Big", folder_pages));
       },
       made_with(15, true), nullptr, crowded},
  };
  for (const Case& c : cases) run(c);
}

// A folder inside a folder is an item of its own, so it and its children both have to be accounted
// for when the outer folder is edited.
TEST(ArrangeLayout, AccountsForFoldersNestedInFolders) {
  // Leaves Outer with Y alone, so Inner and X have to appear elsewhere in the arrangement or count
  // as unplaced.
  auto outer_with_y_only = [](json& a) { a["pages"][0][0]["pages"] = {{ref("1.0.0.0")}}; };
  const Case cases[] = {
      // Leaving Inner out would take X off the phone without a word.
      {"inner folder left out with its app", outer_with_y_only,
       error("CONFLICT", "Arrangement would drop items"), nullptr, nested},
      {"inner folder emptied of its app",
       [&](json& a) {
         // Inner is placed, but X is nowhere. An unplaced app is a refusal even when the folder
         // that held it is present.
         outer_with_y_only(a);
         a["pages"][0].push_back(
             {{"ref", "1.0.0.1"}, {"name", "Inner"}, {"pages", {json::array()}}});
       },
       error("CONFLICT", "Arrangement would drop items"), nullptr, nested},
      {"inner folder taken out with its app",
       [&](json& a) {
         outer_with_y_only(a);
         a["pages"][0].push_back(
             {{"ref", "1.0.0.1"}, {"name", "Inner"}, {"pages", {{ref("1.0.0.1.0.0")}}}});
       },
       no_changes(), nullptr, nested},
      {"inner folder's app taken out, folder left out",
       [&](json& a) {
         // X is on the page and only the folder Inner stays unplaced, which finish_arrangement
         // reports as an emptied folder instead of refusing.
         outer_with_y_only(a);
         a["pages"][0].push_back(ref("1.0.0.1.0.0"));
       },
       report(json::array(), {{"moveOutOfFolder", {"X"}}, {"removeEmptiedFolder", {"Inner"}}}),
       nullptr, nested},
      {"inner folder kept where it is by a plain entry", [](json&) {}, no_changes(), nullptr,
       nested},
      {"inner folder by a plain entry outside its folder",
       [&](json& a) {
         // The plain entry that keeps Inner inside Outer is not accepted on a page, where a folder
         // must come with its pages.
         outer_with_y_only(a);
         a["pages"][0].push_back(ref("1.0.0.1"));
       },
       error("CONFLICT", "Unknown item 1.0.0.1"), nullptr, nested},
      {"inner folder kept and its app placed again",
       [](json& a) { a["pages"][0].push_back(ref("1.0.0.1.0.0")); },
       error("CONFLICT", "Item 1.0.0.1.0.0 placed twice"), nullptr, nested},
      {"inner folder kept after its app was placed",
       [](json& a) { a["pages"][0].insert(a["pages"][0].begin(), ref("1.0.0.1.0.0")); },
       error("CONFLICT", "Item 1.0.0.1.0.0 placed twice"), nullptr, nested},
  };
  for (const Case& c : cases) run(c);
}

TEST(ArrangeLayout, ExistingFolderEdgeCases) {
  // A Dock folder with an empty page beside a full one, and a page folder with no name.
  auto current = [] {
    // Without a displayName the folder appears as None in a rename, while its removal is reported
    // as null.
    Value unnamed = dict({{"iconLists", Array{Array{app("com.y", "Y")}}}});
    return layout({folder("Tools", {{app("com.x", "X")}, {}})}, {{unnamed}});
  };
  const Case cases[] = {
      {"sent unchanged, its empty page drops", [](json&) {},
       report({"Making or editing folders in the Dock is not supported yet (Tools)"},
              {{"multiPageFolder", {"Tools"}}, {"renameFolder", {"None \u2192 Folder"}}}),
       nullptr, current},
      {"left out once emptied: unnamed folder gives null",
       [](json& a) { a["pages"][0] = {ref("1.0.0.0")}; },
       report({"Making or editing folders in the Dock is not supported yet (Tools)"},
              {{"moveOutOfFolder", {"Y"}},
               {"multiPageFolder", {"Tools"}},
               {"removeEmptiedFolder", {nullptr}}}),
       nullptr, current},
  };
  for (const Case& c : cases) run(c);
}

// A missing or null name means that the folder keeps what it has, so even a name that would be
// refused if sent can stay.
TEST(ArrangeLayout, KeepsTheNameOfAnExistingFolderSentWithoutOne) {
  // A Dock folder, a folder without a name and one whose name this side would refuse.
  const IconState current =
      layout({folder("Tools", {{app("com.x", "X")}})},
             {{dict({{"iconLists", Array{Array{app("com.y", "Y")}}}}),
               folder(std::string(41, 'n'), {{app("com.z", "Z")}}), app("com.w", "W")}});
  json arrangement = arrangement_of(current);
  // The name is left out for two folders and null for the third, so both forms are covered.
  arrangement["dock"][0].erase("name");
  arrangement["pages"][0][0].erase("name");
  // Sent back as it is, this name of 41 characters would be refused.
  arrangement["pages"][0][1]["name"] = nullptr;
  const auto kept = arrange_layout(current, arrangement, nullptr);
  EXPECT_EQ(outcome(kept), no_changes());
  ASSERT_TRUE(kept);
  // Equal digests show that the folders were carried over without a made-up name, which the empty
  // report alone would not prove.
  EXPECT_EQ(layout_digest_of_lists(kept->target), layout_digest_of_lists(current));

  // Moved, it is named in the report by its id.
  arrangement["pages"].push_back({arrangement["pages"][0][0]});
  // The folder was copied to a new page before this, so it is placed once. Page 1 keeps its other
  // two entries and goes on as page 1, which leaves the folder's page as an added one.
  arrangement["pages"][0].erase(0);
  EXPECT_EQ(outcome(arrange_layout(current, arrangement, nullptr)),
            report(json::array(), {{"addPage", {"page 2"}}, {"moveFolderAcrossPages", {"1.0"}}}));
}

// Calls match_pages directly, without placement, so a case may use the same ref twice or leave
// items out.
TEST(MatchPages, PairsTargetPagesWithTheCurrentPagesTheyContinue) {
  // Pages 1 to 4 hold three apps each; page 1 also holds folder 1.3 with three apps.
  const IconState current =
      layout({app("d")},
             {{app("a0"), app("a1"), app("a2"), folder("F", {{app("f0"), app("f1"), app("f2")}})},
              {app("b0"), app("b1"), app("b2")},
              {app("c0"), app("c1"), app("c2")},
              {app("e0"), app("e1"), app("e2")}});
  const detail::ItemIndex index(current);
  using Map = detail::PageMap;
  const std::optional<std::uint64_t> none;
  // A page goes to the current page that most of its items come from, if that is free. In the
  // second case the first target page claims page 3, so the other gets page 1 through 1.0 despite
  // two items from page 3. On a tie the nearer page wins: for target page 2, page 1 at distance 1
  // beats page 4 at distance 2. At equal distance the lower number wins.
  const struct {
    const char* what;
    json pages;
    // Indexed by target page and holding the current page it continues, or none for an added page.
    // Entry 0 is the Dock and maps to 0.
    Map expected;
  } cases[] = {
      {"two pages swapped", {{ref("2.0"), ref("2.1")}, {ref("1.0"), ref("1.1")}}, Map{0, 2, 1}},
      {"best page already claimed",
       {{ref("3.0"), ref("3.1"), ref("3.2")}, {ref("3.0"), ref("3.1"), ref("1.0")}},
       Map{0, 3, 1}},
      {"equal scores, nearer page", {json::array(), {ref("1.0"), ref("4.0")}}, Map{0, none, 1}},
      {"equal distance, lower page",
       {json::array(), json::array(), {ref("2.0"), ref("4.0")}},
       Map{0, none, none, 2}},
      {"only Dock items and a new folder of them",
       {{ref("0.0")}, {new_folder("N", {{ref("0.0")}})}},
       Map{0, none, none}},
      {"a new folder's children count",
       {{ref("1.0"), new_folder("N", {{ref("2.0"), ref("2.1"), ref("2.2")}})}},
       Map{0, 2}},
      {"an existing folder counts once",
       {json::array(),
        json::array(),
        {{{"ref", "1.3"}, {"name", "F"}, {"pages", {{ref("1.3.0.0"), ref("1.3.0.1")}}}},
         ref("2.0"),
         ref("2.1")}},
       Map{0, none, none, 2}},
      {"unknown refs and odd entries count nothing",
       {{ref("9.9"), "1.0", {{"ref", 1}}}, 5},
       Map{0, none, none}},
  };
  // The folder cases differ in how they count. In a new folder each child counts, so three from
  // page 2 beat one from page 1. An existing folder counts once for its own page, so 1.3 gives
  // page 1 one item against two from page 2.
  for (const auto& c : cases) EXPECT_EQ(detail::match_pages(c.pages, index), c.expected) << c.what;
}

// Walks folders inside folders and checks the order, the parent and the list recorded for an item.
TEST(ItemIndex, HoldsFolderChildrenAtEveryDepthInIdOrder) {
  Array page;
  // Eleven apps are needed to reach the id 1.10, which tells text order from number order.
  for (int i = 0; i < 11; ++i) page.push_back(app("p" + std::to_string(i)));
  const IconState current =
      layout({folder("F", {{app("x"), folder("G", {{app("z")}})}, {app("y")}})}, {page});
  const detail::ItemIndex index(current);
  std::vector<std::string> ids;
  for (const detail::IndexedItem& item : index.items()) ids.push_back(item.id);
  // Ids sort as text, so 1.10 comes between 1.1 and 1.2. A folder comes directly before its
  // children, as its id is the start of theirs.
  EXPECT_EQ(ids, (std::vector<std::string>{"0.0", "0.0.0.0", "0.0.0.1", "0.0.0.1.0.0", "0.0.1.0",
                                           "1.0", "1.1", "1.10", "1.2", "1.3", "1.4", "1.5", "1.6",
                                           "1.7", "1.8", "1.9"}));
  // The parent is the innermost folder holding the item, so z names G and not F.
  EXPECT_EQ(index.find("0.0.1.0")->parent, "0.0");
  EXPECT_EQ(index.find("0.0.0.1.0.0")->parent, "0.0.0.1");
  // The container is the top-level list at any depth: z lies two folders down and still belongs to
  // the Dock, list 0.
  EXPECT_EQ(index.find("0.0.0.1.0.0")->container, 0u);
  EXPECT_EQ(index.find("0.0")->parent, std::nullopt);
  EXPECT_EQ(index.find("1.10")->container, 1u);
  // One past the last app, so an unknown id gives null.
  EXPECT_EQ(index.find("1.11"), nullptr);
}

// The fallback is 9, a value that no accepted row gives, so a row expecting 9 shows that its value
// was turned down.
TEST(MetricOrDefault, TakesPositiveNumbersAndDecimalTexts) {
  // Fractions are cut before the test for positive: 5.9 gives 5, but 0.5 becomes 0 and falls back.
  // Numbers too large are clamped to 9223372036854775807, whereas a text too large to parse falls
  // back. The blanks trimmed from a text include the no-break and the ideographic space.
  const struct {
    json value;
    std::int64_t expected;
  } cases[] = {
      {5, 5},
      {5.9, 5},
      {" 7 ", 7},
      {"\u00a07\u3000", 7},
      {"+7", 7},
      {"-7", 9},
      {"0", 9},
      {"7a", 9},
      {"+", 9},
      {"", 9},
      {"+-7", 9},
      {"99999999999999999999", 9},
      {"9223372036854775807", 9223372036854775807},
      {true, 9},
      {0.5, 9},
      {-3, 9},
      {nullptr, 9},
      {json::array({5}), 9},
      {18446744073709551615u, 9223372036854775807},
      {1e300, 9223372036854775807},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(metric_or_default({{"k", c.value}}, "k", 9), c.expected) << c.value.dump();
  }
  // A missing key and metrics that are not an object end in the fallback as well.
  EXPECT_EQ(metric_or_default(json::object(), "k", 9), 9);
  EXPECT_EQ(metric_or_default(nullptr, "k", 9), 9);
  EXPECT_EQ(metric_or_default(json::array({1}), "k", 9), 9);
}

TEST(ItemIdentityKey, NamesLeavesByIdentifierAndFoldersByTheirChildren) {
  // Has a name but no identifier, so its key has to come from its structure.
  const Value unnamed = dict({{"displayName", "no id"}});
  // An empty displayIdentifier is passed over for the bundle identifier, and a filled one wins
  // over it. Children are sorted across folder pages, so b and a on two pages give a, b. An inner
  // folder sorts by its whole key, which puts folder:leaf:c before leaf:b.
  const struct {
    Value element;
    std::string key;
  } cases[] = {
      {dict({{"displayIdentifier", ""}, {"bundleIdentifier", "b"}}), "leaf:b"},
      {dict({{"displayIdentifier", "clip"}, {"bundleIdentifier", "b"}}), "leaf:clip"},
      {folder("F", {{app("b")}, {app("a")}}), "folder:leaf:a|leaf:b"},
      {folder("F", {}), "folder:"},
      {folder("F", {{app("b"), folder("G", {{app("c")}})}}), "folder:folder:leaf:c|leaf:b"},
      {unnamed, "leaf:" + structural_sha256(unnamed)},
      {Value("text"), "leaf:" + structural_sha256(Value("text"))},
  };
  for (const auto& c : cases) EXPECT_EQ(item_identity_key(c.element), c.key);
}

// Runs one arrangement with many kinds of change three times and compares target and report with
// the first run.
TEST(ArrangeLayout, IsDeterministic) {
  const IconState current = home();
  const json arrangement = json::parse(R"({
    "removed": [{"ref": "0.1"}],
    "dock": [{"ref": "0.0"}],
    "pages": [
      [{"ref": "3.0"}, {"ref": "2.0"}],
      [{"ref": "1.0"}, {"ref": "1.1"}, {"ref": "1.3"},
       {"ref": "1.2", "name": "Play", "pages": [[{"ref": "1.2.0.1"}], [{"ref": "1.2.0.0"}]]}],
      [{"name": "Work", "newFolder": true, "pages": [[{"ref": "2.1"}]]}, {"ref": "2.2"}]
    ]})");
  // The same arrangement with the members of its objects in another order. The order inside the
  // lists carries meaning and stays.
  const json shuffled = json::parse(R"({
    "pages": [
      [{"ref": "3.0"}, {"ref": "2.0"}],
      [{"ref": "1.0"}, {"ref": "1.1"}, {"ref": "1.3"},
       {"pages": [[{"ref": "1.2.0.1"}], [{"ref": "1.2.0.0"}]], "name": "Play", "ref": "1.2"}],
      [{"pages": [[{"ref": "2.1"}]], "newFolder": true, "name": "Work"}, {"ref": "2.2"}]
    ],
    "dock": [{"ref": "0.0"}],
    "removed": [{"ref": "0.1"}]})");
  const json metrics = {{"homeScreenIconRows", 6}, {"homeScreenIconColumns", 4}};

  auto first = arrange_layout(current, arrangement, metrics);
  ASSERT_TRUE(first.has_value()) << first.error().message;
  // These three values from the first run are the reference for the later ones.
  const std::string target_bytes = plist::write_binary(Value(first->target));
  const std::string report_text = base::json_text(report_json(first->report));
  const std::string digest = layout_digest_of_lists(first->target);

  auto again = arrange_layout(current, shuffled, metrics);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(plist::write_binary(Value(again->target)), target_bytes);
  EXPECT_EQ(base::json_text(report_json(again->report)), report_text);

  // The phone may list an element's keys in any order: the report and the layout are the
  // same, and the elements keep the key order the phone gave them.
  const IconState reversed = with_keys_reversed(current);
  auto from_reversed = arrange_layout(reversed, shuffled, metrics);
  ASSERT_TRUE(from_reversed.has_value());
  EXPECT_EQ(base::json_text(report_json(from_reversed->report)), report_text);
  // The written bytes are not compared for this run, since they carry the key order. The digest
  // and the structural fingerprint do not depend on it.
  EXPECT_EQ(layout_digest_of_lists(from_reversed->target), digest);
  EXPECT_EQ(structural_sha256(Value(from_reversed->target)),
            structural_sha256(Value(first->target)));

  // Target page 2 continues page 1, and page 3 continues page 2, because E in the new folder and
  // 2.2 both come from there. That leaves page 3 for target page 1, so C crosses pages but F does
  // not. The mapped pages 3, 1, 2 are not ascending, hence reorderPages. On target page 2 the
  // widget now precedes the folder, hence moveWithinPage.
  const json expected = json::parse(R"json({
    "blocked": ["Removing apps straight from the Dock is not supported yet (Dock1)"],
    "changes": {
      "createFolder": ["Work"],
      "moveAcrossPages": ["C"],
      "moveIntoFolder": ["E"],
      "moveWithinFolder": ["Play"],
      "moveWithinPage": ["page 2"],
      "multiPageFolder": ["Play"],
      "removeFromHomeScreen": ["Dock1"],
      "renameFolder": ["Games \u2192 Play"],
      "reorderPages": ["pages"]},
    "experimental": [], "unvalidated": []})json");
  EXPECT_EQ(report_text, base::json_text(expected));
}

// Looks into the target itself: an edited folder, a new one, and the lists the edit did not touch.
TEST(ArrangeLayout, BuildsTheTargetFromCopiesOfCurrentElements) {
  const IconState current = home();
  json arrangement = arrangement_of(current);
  games(arrangement)["name"] = "Play";
  // G2 stays in Games and G1 goes into a new folder on page 3, so every item is still placed.
  games(arrangement)["pages"] = {{ref("1.2.0.1")}};
  arrangement["pages"][2].push_back(new_folder("New", {{ref("1.2.0.0")}}));
  auto result = arrange_layout(current, arrangement, nullptr);
  ASSERT_TRUE(result.has_value()) << result.error().message;

  // Index 0 of the target is the Dock, so page 1 is at 1.
  const Array& page1 = *result->target[1].as_array();
  const Dict& renamed = *page1[2].as_dict();
  std::vector<std::string> keys;
  for (const plist::DictEntry& entry : renamed) keys.push_back(entry.key.str());
  // The renamed folder keeps its keys in the order they had; only the values under displayName and
  // iconLists are replaced.
  EXPECT_EQ(keys, (std::vector<std::string>{"displayName", "listType", "iconLists"}));
  EXPECT_EQ(*renamed.find("displayName"), Value("Play"));
  EXPECT_EQ(*renamed.find("iconLists"), Value(Array{Array{app("com.g2", "G2")}}));

  // A new folder has no current element to copy, so these three keys are all it gets. Its child is
  // the phone's own element for G1.
  const Value expected_new = dict({{"displayName", "New"},
                                   {"iconLists", Array{Array{app("com.g1", "G1")}}},
                                   {"listType", "folder"}});
  EXPECT_EQ(result->target[3], Value(Array{app("com.f", "F"), expected_new}));
  EXPECT_EQ(result->target[0], current[0]);
  EXPECT_EQ(result->target.size(), 4u);
}

// The target's bytes and the report for the largest layout, as they stood before the
// engine was made faster.
TEST(ArrangeLayout, KeepsEveryByteOnTheLargestLayout) {
  const IconState& current = bench::largest_icon_state();
  // A copy that gets one edit of several kinds, each on a different page, so that the expected
  // report can be traced back to single lines below.
  json edited = arrangement_of(current);
  json& pages = edited["pages"];
  json& folder_pages = pages[0][23]["pages"];
  // Reversing the folder's pages changes the order of its children, which gives moveWithinFolder
  // for Folder 0.
  std::reverse(folder_pages.begin(), folder_pages.end());
  // Exchanges a Dock entry with the first of page 2, App 0 with App 162, so the Dock keeps its
  // size.
  std::swap(edited["dock"][0], pages[1][0]);
  // The entry is copied into the removed list before the next line erases it from the page;
  // afterwards position 5 would be another item.
  edited["removed"] = {pages[2][5]};
  pages[2].erase(5);
  pages[3][23]["name"] = "Renamed";
  std::swap(pages[4][0], pages[4][1]);
  const struct {
    const char* what;
    json arrangement;
    // Taken over the binary form of the target, so a change in an element, its key order or the
    // encoding gives another digest.
    std::string target_sha256;
    std::string report;
  } cases[] = {
      {"every page moved and a new folder", bench::every_page_moved_and_a_new_folder(),
       "08a33960e03f97e4822cc0b74c8b6ba84b38bb8471225fa3690831c7384d82c1",
       R"({"blocked":[],"changes":{"createFolder":["New folder"],"moveIntoFolder":["App 2216","App 2217"],"reorderPages":["pages"]},"experimental":[],"unvalidated":[]})"},
      {"edits on several pages", edited,
       "62270346f267262cf5bba1415e1b857046bc13e207e8bbc55ffbbf7c88d4af26",
       R"({"blocked":[],"changes":{"moveIntoDock":["App 162"],"moveOutOfDock":["App 0"],"moveWithinFolder":["Folder 0"],"moveWithinPage":["page 5"],"multiPageFolder":["Folder 0"],"removeFromHomeScreen":["App 325"],"renameFolder":["Folder 3 → Renamed"]},"experimental":[],"unvalidated":[]})"},
  };
  for (const auto& c : cases) {
    const auto result = arrange_layout(current, c.arrangement, nullptr);
    // Stops the test on a refusal, since the lines below read the result.
    ASSERT_TRUE(result.has_value()) << c.what << ": " << result.error().message;
    EXPECT_EQ(base::sha256_hex(plist::write_binary(Value(result->target))), c.target_sha256)
        << c.what;
    EXPECT_EQ(report_json(result->report).dump(), c.report) << c.what;
  }
}

// The comparison is exact: CreateFolder with a capital is unknown, and so are the empty text and a
// kind that the engine does not record.
TEST(ChangeKinds, KnowsTheEngineKindsOnly) {
  for (const char* kind : {"createFolder", "moveFolderAcrossPages", "reorderPages", "addPage"}) {
    EXPECT_FALSE(is_unknown_change_kind(kind)) << kind;
  }
  for (const char* kind : {"", "restoreItem", "CreateFolder"}) {
    EXPECT_TRUE(is_unknown_change_kind(kind)) << kind;
  }
}

}  // namespace
}  // namespace vt::layout
