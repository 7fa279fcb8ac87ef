/*
 * Exercises the building of a restore target and the check that compares it with the saved
 * arrangement, using layouts written as short text. Both tables run the same way: a row's saved
 * and phone layouts are parsed, handed over with the row's choices, and the outcome is compared
 * with a layout, a refusal or a yes or no. The second table takes its targets from the builder
 * unless a row writes one by hand, so it also tests the two functions against each other. The last
 * test runs the whole chain, from choosing items to both checks on the finished target, on one
 * very large case.
 */
#include "planning/restore_target.hpp"

#include <gtest/gtest.h>

#include "../../bench/largest_restore_case.hpp"
#include "base/sha256.hpp"
#include "layout/testing/layout_text.hpp"
#include "planning/restore_item_choice.hpp"
#include "planning/target_checks.hpp"
#include "plist/write.hpp"

namespace vt::planning {
namespace {

using layout::testing::layout_from_text;
using layout::testing::layout_to_text;

// Expected when an identity is left out or replaced though the phone still has it, and also for an
// empty left-out identity or one that is both left out and returned.
constexpr const char* kOnlyGone = "Only items no longer on the phone can be left out of a restore";
constexpr const char* kBoth = "A restore item is both left out and replaced";
// Covers both ends of a replacement: the old identity must be in the snapshot, and the new one
// must not be there already.
constexpr const char* kMismatch = "A replaced web shortcut doesn't match the snapshot";
// Expected for three kinds of added identity: one the snapshot holds, an empty one, and one the
// choices also send to the App Library.
constexpr const char* kInSnapshot = "An item placed at the end is already in the snapshot";
// Also the answer when the kind changed rather than the size: an app saved as "a" that is now a
// small widget with the identity "a" is refused with this text.
constexpr const char* kResized =
    "A widget changed size since this snapshot was saved, so it can't go back where it was. "
    "Restore a newer snapshot, or change the widget back to its old size first.";
constexpr const char* kNoRoom =
    "There's no room on the Home Screen for the items added since this snapshot";

// The counts are of copies, not of distinct identities: with "a" saved once and on the phone
// twice, the expected text comes from items_differ(1, 0).
std::string items_differ(int on_phone, int missing) {
  return "Items differ between baseline and current layout (" + std::to_string(on_phone) +
         " item(s) on the phone now that weren't in that snapshot, " + std::to_string(missing) +
         " missing).";
}

// One row of the builder's table. Rows are filled by position, so a row that sets its own grid has
// to spell out `refused` before it.
struct TargetCase {
  const char* name;
  const char* saved;
  const char* phone;
  RestoreChoices choices;
  // The target as text (which shows the order of the keys it has no place for), or the
  // refusal when `refused`.
  std::string expected;
  bool refused = false;
  // The default serves the rows where room is not the point. The no-room row sets one page of one
  // row and two columns, which "a b" fills, so the added "n" has no cell left.
  GridMetrics grid = {};
};

TEST(BuildRestoreTarget, PutsTheSnapshotBackWithWhatWasAddedSince) {
  // The key-order row shows how a refresh works: "a{v=1,m=10,z=q}" meets a phone item with just
  // "v=2", so "v" is updated, "m" is removed and "z", the last key, moves into its slot, giving
  // "a{v=2,z=q}". The key "z" keeps its saved value although the phone lacks it, since apps
  // refresh two keys and no others. In the left-out row the phone's Dock has "n2 n1", but the
  // added items land as "n1 n2", the order in the choices.
  const TargetCase cases[] = {
      {"apps and clips refresh two keys, widgets take the phone's form",
       "dock: a{v=1,m=10}\npage: clip:c@https://c/{m=5} widget:small:p#w{s=old}",
       "dock:\npage: widget:small:p#w{s=new} a{v=2,m=20} clip:c@https://c/{m=6}",
       {},
       "dock: a{v=2,m=20}\npage: clip:c@https://c/{m=6} widget:small:p#w{s=new}\n"},
      {"a key the phone lacks is removed, the last key taking its place; one it adds is "
       "appended",
       "dock: a{v=1,m=10,z=q} b\npage:",
       "dock: a{v=2} b{m=3}\npage:",
       {},
       "dock: a{v=2,z=q} b{m=3}\npage:\n"},
      {"a returned app keeps its place and its saved keys",
       "dock: a{v=1}\npage: b{v=1,m=1}",
       "dock: a{v=2}\npage:",
       {.returned = {"b"}},
       "dock: a{v=2}\npage: b{v=1,m=1}\n"},
      {"a replaced web clip stands where the saved one stood",
       "dock:\npage: a clip:old@https://x/ b",
       "dock:\npage: b clip:new@https://x/{m=4} a",
       {.replaced = {{"old", "new"}}},
       "dock:\npage: a clip:new@https://x/{m=4} b\n"},
      {"left-out items go, added ones follow the last page in their order",
       "dock:\npage:"
       " a x\npage: b",
       "dock: n2 n1\npage: a b",
       {.added = {"n1", "n2"}, .left_out = {"x"}},
       "dock:\npage: a\npage: b n1 n2\n"},
      {"a widget in the same size with other settings takes the saved place",
       "dock:\npage: widget:medium:p:k#w a",
       "dock:\npage: a widget:medium:p:other#w",
       {},
       "dock:\npage: widget:medium:p:other#w a\n"},
      {"widgets without identity each take their own phone widget",
       "dock:\npage: widget:small:p:k1 widget:small:q:k2",
       "dock:\npage: widget:small:q:k2{s=2} widget:small:p:k1{s=1}",
       {},
       "dock:\npage: widget:small:p:k1{s=1} widget:small:q:k2{s=2}\n"},
      {"items without identity or keys pair in order",
       "dock:\npage: unknown:card{s=a} unknown:card{s=b}",
       "dock:\npage: unknown:card{s=c} unknown:card{s=d}",
       {},
       "dock:\npage: unknown:card{s=c} unknown:card{s=d}\n"},
      {"a left-out identity still on the phone",
       "dock: a\npage: b",
       "dock: a\npage: b",
       {.left_out = {"b"}},
       kOnlyGone,
       true},
      {"an empty left-out identity",
       "dock: a\npage: widget:small:p",
       "dock: a\npage:",
       {.left_out = {""}},
       kOnlyGone,
       true},
      {"a left-out identity also returned",
       "dock: a\npage: b",
       "dock: a\npage:",
       {.returned = {"b"}, .left_out = {"b"}},
       kOnlyGone,
       true},
      {"a replaced identity still on the phone",
       "dock: a\npage: clip:c@https://c/",
       "dock: a\npage: clip:c@https://c/ clip:d@https://c/",
       {.replaced = {{"c", "d"}}},
       kOnlyGone,
       true},
      {"an identity both left out and replaced",
       "dock: a\npage: clip:c@https://c/",
       "dock: a\npage: clip:d@https://c/",
       {.left_out = {"c"}, .replaced = {{"c", "d"}}},
       kBoth,
       true},
      {"a replaced identity not in the snapshot",
       "dock: a\npage:",
       "dock: a\npage: d",
       {.replaced = {{"c", "d"}}},
       kMismatch,
       true},
      {"a replacement already in the snapshot",
       "dock: a\npage: clip:c@https://c/",
       "dock: a\npage:",
       {.replaced = {{"c", "a"}}},
       kMismatch,
       true},
      {"an empty added identity",
       "dock: a\npage:",
       "dock: a\npage:",
       {.added = {""}},
       kInSnapshot,
       true},
      {"an added identity in the snapshot",
       "dock: a\npage:",
       "dock: a\npage:",
       {.added = {"a"}},
       kInSnapshot,
       true},
      {"an added identity also sent to the App Library",
       "dock: a\npage:",
       "dock: a\npage: n",
       {.added = {"n"}, .to_library = {"n"}},
       kInSnapshot,
       true},
      {"one item more on the phone",
       "dock: a\npage:",
       "dock: a\npage: n",
       {},
       items_differ(1, 0),
       true},
      {"a saved item gone that is neither left out nor returned",
       "dock: a\npage: b",
       "dock: a\npage:",
       {},
       items_differ(0, 1),
       true},
      {"two copies of an app the snapshot has once",
       "dock: a\npage:",
       "dock: a\npage: a",
       {},
       items_differ(1, 0),
       true},
      {"an app the App Library keeps is not counted",
       "dock: a\npage:",
       "dock: a\npage: n",
       {.to_library = {"n"}},
       "dock: a\npage:\n"},
      {"a widget that changed size",
       "dock:\npage: widget:medium:p#w",
       "dock:\npage: widget:small:p#w",
       {},
       kResized,
       true},
      {"an app in the snapshot that is a widget on the phone",
       "dock:\npage: a",
       "dock:\npage: widget:small:p#a",
       {},
       kResized,
       true},
      {"no room after the last page",
       "dock:\npage: a b",
       "dock:\npage: a b n",
       {.added = {"n"}},
       kNoRoom,
       true,
       GridMetrics{.rows = 1, .columns = 2, .max_pages = 1}},
  };
  for (const TargetCase& c : cases) {
    const layout::IconState saved = layout_from_text(c.saved);
    const layout::IconState phone = layout_from_text(c.phone);
    const auto target = build_restore_target(saved, phone, c.choices, c.grid);
    if (c.refused) {
      // The streamed text dereferences `target`, which is fine because it is evaluated just when
      // the assertion fails, and then there is a layout to print.
      ASSERT_FALSE(target.has_value()) << c.name << "\ngot:\n" << layout_to_text(*target);
      EXPECT_EQ(target.error(), base::make_error(base::ErrorCode::Conflict, c.expected)) << c.name;
      // A refusal carries no layout, so the comparisons below don't apply to it.
      continue;
    }
    // Has to be an assertion that ends the test, because the lines after it dereference the
    // result.
    ASSERT_TRUE(target.has_value()) << c.name << ": " << target.error().message;
    EXPECT_EQ(layout_to_text(*target), c.expected) << c.name;
    // Compared with a fresh parse, so a build that changed its inputs while pairing and refreshing
    // items would be caught.
    EXPECT_EQ(saved, layout_from_text(c.saved)) << c.name;
    EXPECT_EQ(phone, layout_from_text(c.phone)) << c.name;

    // A second build from the same inputs must give the same bytes, which tests the promise that
    // equal inputs give equal layouts, key order included.
    const auto again = build_restore_target(saved, phone, c.choices, c.grid);
    EXPECT_EQ(plist::write_binary(plist::Array(*target)), plist::write_binary(plist::Array(*again)))
        << c.name;
  }
}

// One row of the check's table. A row without its own target expects the builder's result to pass;
// the rows that write one by hand describe a wrong layout the check must refuse.
struct SelfCheckCase {
  const char* name;
  const char* saved;
  const char* phone;
  RestoreChoices choices;
  // The target to check; none to check the one the builder makes.
  const char* target = nullptr;
  bool passes = true;
};

TEST(CheckTargetReproducesSaved, ComparesWhatRemainsWithTheSnapshot) {
  // In the first row the added "n" lands on the page saved empty; taking it out leaves that page
  // empty at the end, where both sides drop it, so they agree. In the last row the empty page
  // stands before "b", is not dropped, and its loss counts as a difference. The row with two
  // widgets made from one fails because the second should have taken the phone's "q:k2" form, even
  // though the number of widgets is right.
  const SelfCheckCase cases[] = {
      {"a kept new item on a page that was empty in the snapshot",
       "dock: a\npage: b\npage:",
       "dock: a\npage: b n",
       {.added = {"n"}}},
      {"a kept new item on a new page",
       "dock: a\npage: b",
       "dock: a\npage: b n",
       {.added = {"n"}},
       nullptr,
       true},
      {"replaced and left-out items",
       "dock: a\npage: x clip:old@https://o/ widget:small:p#w",
       "dock: a\npage: widget:small:p#w{s=1} clip:new@https://o/",
       {.left_out = {"x"}, .replaced = {{"old", "new"}}}},
      {"widgets without identity each in their own phone form",
       "dock:\npage: widget:small:p:k1 widget:small:q:k2",
       "dock:\npage: widget:small:q:k2{s=2} widget:small:p:k1{s=1}",
       {}},
      {"a target with two items swapped",
       "dock: a\npage: b c",
       "dock: a\npage: b c",
       {},
       "dock: a\npage: c b",
       false},
      {"a target whose widgets were both made from one",
       "dock:\npage: widget:small:p:k1 widget:small:q:k2",
       "dock:\npage: widget:small:q:k2{s=2} widget:small:p:k1{s=1}",
       {},
       "dock:\npage: widget:small:p:k1{s=1} widget:small:p:k1{s=1}",
       false},
      {"a widget in a folder in its phone form",
       "dock:\npage: folder(F: widget:small:p:k1 a)",
       "dock:\npage: folder(F: widget:small:p:k1{s=1} a)",
       {}},
      {"a widget in a folder in its snapshot form",
       "dock:\npage: folder(F: widget:small:p:k1 a)",
       "dock:\npage: folder(F: widget:small:p:k1{s=1} a)",
       {},
       "dock:\npage: folder(F: widget:small:p:k1 a)",
       false},
      {"an item left out of a folder",
       "dock:\npage: folder(F: a x) c",
       "dock:\npage: folder(F: a) c",
       {.left_out = {"x"}}},
      {"a target that kept an item left out of a folder",
       "dock:\npage: folder(F: a x) c",
       "dock:\npage: folder(F: a) c",
       {.left_out = {"x"}},
       "dock:\npage: folder(F: a x) c",
       false},
      {"a target whose folder lost an item",
       "dock:\npage: folder(F: a b) c",
       "dock:\npage: folder(F: a b) c",
       {},
       "dock:\npage: folder(F: a) c",
       false},
      {"a target that lost an empty page in the middle",
       "dock: a\npage:\npage: b",
       "dock: a\npage: b",
       {},
       "dock: a\npage: b",
       false},
  };
  for (const SelfCheckCase& c : cases) {
    const layout::IconState saved = layout_from_text(c.saved);
    const layout::IconState phone = layout_from_text(c.phone);
    layout::IconState target;
    if (c.target != nullptr) {
      target = layout_from_text(c.target);
    } else {
      // Rows that rely on the builder need choices it accepts under the default grid, since a
      // refusal here ends the whole test.
      auto built = build_restore_target(saved, phone, c.choices, GridMetrics{});
      ASSERT_TRUE(built.has_value()) << c.name << ": " << built.error().message;
      target = std::move(*built);
    }
    // The check gets the same choices the target was built with; they tell it which items to take
    // out of either side before comparing.
    const base::Status status = check_target_reproduces_saved(saved, phone, target, c.choices);
    if (c.passes) {
      EXPECT_TRUE(status.has_value()) << c.name << "\ntarget:\n" << layout_to_text(target);
    } else {
      // Every kind of difference gives this one refusal, whether items were swapped, lost or kept,
      // so the row name is what tells them apart.
      EXPECT_EQ(status, base::fail(base::ErrorCode::Conflict,
                                   "Restore target does not reproduce the baseline arrangement"))
          << c.name;
    }
  }
}

// Puts a space after every identity, the last one included, so expected texts must end in a space
// too. The container's own order is kept and therefore tested.
std::string joined(const auto& ids) {
  std::string out;
  for (const auto& id : ids) out += std::string(id) + " ";
  return out;
}

// The largest layout's apps numbered first to last, in byte order.
std::string apps_numbered(int first, int last) {
  // The set does the sorting, which differs from counting order: for 4 to 23 the text starts with
  // "com.example.app10" and ends with "com.example.app9". Both ends of the range are included, so
  // that is 20 identities.
  IdentitySet ids;
  for (int number = first; number <= last; ++number) {
    ids.insert("com.example.app" + std::to_string(number));
  }
  return joined(ids);
}

// The choices and the target's bytes for the restore case of the largest layout, as they
// stood before the restore core was made faster.
TEST(BuildRestoreTarget, KeepsEveryByteOnTheLargestLayout) {
  const bench::RestoreCase& c = bench::largest_restore_case();
  const auto choices = choose_restore_items(c.saved, c.phone, c.installed, c.grid);
  ASSERT_TRUE(choices.has_value()) << choices.error().message;
  // The added items form a sequence, not a sorted set: "widget.new" stands before the
  // "com.example" apps. This order matters because the builder places them in it after the last
  // page.
  EXPECT_EQ(joined(choices->added),
            "clip.0 clip.1 clip.2 clip.3 clip.4 clip.5 clip.6 clip.7 clip.8 clip.9 widget.new "
            "com.example.app100000 com.example.app100001 ");
  EXPECT_EQ(joined(choices->returned), apps_numbered(4, 23));
  // These 28 apps follow on from the two numbered 100000 and 100001 that were added to the pages
  // above.
  EXPECT_EQ(joined(choices->to_library), apps_numbered(100002, 100029));
  EXPECT_EQ(joined(choices->left_out), apps_numbered(2216, 2235));
  EXPECT_TRUE(choices->replaced.empty());

  const auto target = build_restore_target(c.saved, c.phone, *choices, c.grid);
  ASSERT_TRUE(target.has_value()) << target.error().message;
  // The digest covers the target's full binary form, so a moved item or a changed key alters it.
  // It can't say what differs; the lists checked above help to tell a change in the choices from
  // one in the building.
  EXPECT_EQ(base::sha256_hex(plist::write_binary(plist::Array(*target))),
            "6c3b3b8689caab58c5ab6b67a8b653a5b14172acc471c5d64020ec6ee76e61c2");
  // Counts items against the phone's layout: those sent to the App Library may be absent from the
  // target, and the returned ones may appear in it without being on the phone. The added items
  // need no mention, as the phone already has them.
  EXPECT_TRUE(
      validate_pure_rearrangement(c.phone, *target, choices->to_library, choices->returned));
  // Complements the count above, which ignores positions, by comparing the arrangement itself with
  // the saved one.
  EXPECT_TRUE(check_target_reproduces_saved(c.saved, c.phone, *target, *choices));
}

}  // namespace
}  // namespace vt::planning
