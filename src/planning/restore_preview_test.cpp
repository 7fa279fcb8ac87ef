/*
 * Writes a saved snapshot and a fresh one of the phone into a temporary data folder, runs
 * plan_restore on the two paths and compares the plan or the refusal with the expected one.
 * Layouts are written as short text, and one parser makes both the snapshots and the expected
 * layouts from it, so a case reads as saved, phone and target. The naming, report, reply and
 * refusal-mapping functions need no snapshot and are tested on values built by hand. The data
 * folder must exist before a snapshot is written and outlive the plan_restore call, which refuses
 * a path outside it.
 */
#include "planning/restore_preview.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "../../tests/support/temp_dir.hpp"
#include "layout/fingerprint.hpp"
#include "layout/summary.hpp"
#include "layout/testing/layout_text.hpp"
#include "planning/layout_diff.hpp"
#include "planning/restore_item_choice.hpp"
#include "snapshot/readers.hpp"
#include "snapshot/testing/snapshot_fixture.hpp"
#include "store/device_ref.hpp"

namespace vt::planning {
namespace {

namespace fs = std::filesystem;
using layout::testing::layout_from_text;
using nlohmann::json;
using Names = std::vector<std::string>;

// The "User" type matters: an app listed with another type does not count as installed, which one
// case below shows by adding a "Hidden" app to this list.
json user_apps(const Names& ids) {
  json apps = json::array();
  for (const std::string& id : ids) {
    apps.push_back({{"ApplicationType", "User"}, {"CFBundleIdentifier", id}});
  }
  return apps;
}

// Without `apps` the snapshot gets no inventory at all, which is not the same as an inventory with
// an empty app list. Null `metrics` keep the ones the fixture brings.
fs::path write_snapshot(const char* text, std::optional<json> apps, const json& metrics = nullptr,
                        std::string_view label = "read") {
  std::optional<json> inventory;
  if (apps) inventory = json{{"apps", std::move(*apps)}};
  auto reading = snapshot::testing::reading_of(layout_from_text(text), std::move(inventory));
  if (!metrics.is_null()) reading.metrics = metrics;
  return snapshot::testing::write_fixture(std::move(reading), label);
}

// Rewrites the snapshot's meta.json (which no digest covers) through `change`.
void edit_meta(const fs::path& dir, const std::function<void(json&)>& change) {
  json meta = *snapshot::read_snapshot_meta(dir);
  change(meta);
  // Opening the stream empties the old file, and the temporary stream closes at the end of this
  // statement, so the new text is on disk before a test reads the snapshot again.
  std::ofstream(dir / "meta.json") << meta.dump();
}

// One row of the table below. The rows use designated initializers, so they must name the fields
// in the order declared here; a field left out takes its default.
struct RestoreCase {
  const char* name;
  const char* saved;
  const char* phone;
  // Identities of the user apps in the fresh snapshot's inventory. At least one must be on the
  // phone's Home Screen for a plan to be made, which is why the count mismatch case lists "d" from
  // the dock.
  Names installed;
  // The target, or "" when the restore is refused with `refusal`.
  const char* target;
  // Names as the review shows them, not identities, and in order, since they are compared as
  // vectors. A list left empty is checked too: a name that turns up there unexpectedly fails the
  // case.
  Names returned = {}, left_out = {}, added = {}, replaced = {}, to_library = {};
  // The untested kinds of change, in the order the report lists them.
  Names experimental = {};
  base::AppError refusal = {};
  json metrics = nullptr;  // the phone's metrics now; the fixture's when null
  // Inventory entries added as they are after the user apps, for an app type that user_apps does
  // not write.
  json other_apps = json::array();
};

// The counts are of identities, not of items. Saved "a a b b" against the phone's "a b" leaves
// both a and b one short, so 2 are missing, and no identity is in excess on the phone.
const char* const kItemsDifferForUser =
    "This snapshot can't be restored exactly because the apps on your Home Screen changed since "
    "it was saved (0 item(s) on the phone now that weren't in that snapshot, 2 missing).";
// The target builder's own text, given when a widget of the same identity spans another size on
// the phone, here small against medium. Only its error code changes on the way out.
const char* const kWidgetResized =
    "A widget changed size since this snapshot was saved, so it can't go back where it was. "
    "Restore a newer snapshot, or change the widget back to its old size first.";
// The count of 1 is x: its type is not "User", so it cannot be left in the App Library and needs a
// place among the pages.
const char* const kPagesFull =
    "This snapshot can't be restored: all Home Screen pages would be full, with no room for 1 web "
    "shortcut(s) or widget(s) added since it was saved. Delete a few items on your iPhone, then "
    "try again.";

TEST(PlanRestore, PlansTheSavedArrangementOntoTheFreshSnapshot) {
  // Room for 1 x 2 x 2 = 4 items. Saved a and b fill the first page, the new c and d fill the
  // second in the phone's order, and e, the fifth, goes to the App Library.
  const json one_row{
      {"homeScreenIconRows", 1}, {"homeScreenIconColumns", 2}, {"homeScreenIconMaxPages", 2}};
  // Room for 1 x 2 x 1 = 2 items, which a and b take up. Whether x can be left off the page then
  // decides between a plan and a refusal.
  const json one_page{
      {"homeScreenIconRows", 1}, {"homeScreenIconColumns", 2}, {"homeScreenIconMaxPages", 1}};
  // In the re-added web clip case the old and new clips share an address, so the new one takes the
  // old place and counts as replaced, neither left out nor added. In the App Library case the gone
  // d is named by its saved displayName, while the gone e has none and gets the general name.
  const RestoreCase cases[] = {
      {.name = "nothing changes",
       .saved = "dock: a\npage: b folder(F: c)",
       .phone = "dock: a\npage: b folder(F: c)",
       .installed = {"a", "b", "c"},
       .target = "dock: a\npage: b folder(F: c)"},
      {.name = "apps come back from the App Library and gone items are left out",
       .saved = "dock: a\npage: b{displayName=Books} c d{displayName=Docs} e",
       .phone = "dock: a\npage: c",
       .installed = {"a", "b", "c"},
       .target = "dock: a\npage: b{displayName=Books} c",
       .returned = {"Books"},
       .left_out = {"Docs", "A Home Screen shortcut"}},
      {.name = "a new shortcut is kept at the end",
       .saved = "dock: a\npage: b",
       .phone = "dock: a\npage: clip:n@https://n.example/{displayName=News} b",
       .installed = {"a", "b"},
       .target = "dock: a\npage: b clip:n@https://n.example/{displayName=News}",
       .added = {"News"},
       .experimental = {"keepNewAtEnd"}},
      {.name = "a snapshot that ends in an empty page takes a new web clip there",
       .saved = "dock: a\npage: b\npage:",
       .phone = "dock: a\npage: clip:n@https://n.example/ b",
       .installed = {"a", "b"},
       .target = "dock: a\npage: b\npage: clip:n@https://n.example/",
       .added = {"A Home Screen shortcut"},
       .experimental = {"keepNewAtEnd"}},
      {.name = "a web clip re-added with its address takes the old one's place",
       .saved = "dock:\npage: clip:old@https://a.example/{displayName=Old} b",
       .phone = "dock:\npage: b clip:new@https://a.example/{displayName=New}",
       .installed = {"b"},
       .target = "dock:\npage: clip:new@https://a.example/{displayName=New} b",
       .replaced = {"New"},
       .experimental = {"replaceWebClip"}},
      {.name = "new apps are packed into the phone's grid now, the rest left in the App Library",
       .saved = "dock:\npage: a b",
       .phone = "dock:\npage: c a d b e",
       .installed = {"a", "b", "c", "d", "e"},
       .target = "dock:\npage: a b\npage: c d",
       .added = {"c", "d"},
       .to_library = {"e"},
       .experimental = {"keepNewAtEnd", "newAppsToLibrary"},
       .metrics = one_row},
      {.name = "an app of another type is not installed, so it cannot wait in the App Library",
       .saved = "dock:\npage: a b",
       .phone = "dock:\npage: a b x",
       .installed = {"a", "b"},
       .target = "",
       .refusal = {base::ErrorCode::RestoreRefused, kPagesFull},
       .metrics = one_page,
       .other_apps = {{{"ApplicationType", "Hidden"}, {"CFBundleIdentifier", "x"}}}},
      {.name = "an installed user app can",
       .saved = "dock:\npage: a b",
       .phone = "dock:\npage: a b x",
       .installed = {"a", "b", "x"},
       .target = "dock:\npage: a b",
       .to_library = {"x"},
       .experimental = {"newAppsToLibrary"},
       .metrics = one_page},
      {.name = "the builder's count mismatch",
       .saved = "dock: d\npage: a a b b",
       .phone = "dock: d\npage: a b",
       .installed = {"d", "z"},
       .target = "",
       .refusal = {base::ErrorCode::RestoreItemsDiffer, kItemsDifferForUser}},
      // An app of the snapshot that is not on the Home Screen now would be taken for gone.
      {.name = "an app list that holds no app is a read that broke off",
       .saved = "dock: a\npage: b",
       .phone = "dock: a\npage:",
       .installed = {},
       .target = "",
       .refusal = {base::ErrorCode::IncompleteRead, "Could not read the installed apps"}},
      {.name = "so is one that holds none of the apps on the Home Screen",
       .saved = "dock: a\npage: b",
       .phone = "dock: a\npage:",
       .installed = {"z"},
       .target = "",
       .refusal = {base::ErrorCode::IncompleteRead, "Could not read the installed apps"}},
      {.name = "one that holds an app of the Home Screen tells that the other is gone",
       .saved = "dock: a\npage: b",
       .phone = "dock: a\npage:",
       .installed = {"a"},
       .target = "dock: a\npage:",
       .left_out = {"A Home Screen shortcut"}},
      {.name = "a widget that changed size",
       .saved = "dock:\npage: widget:small:com.w:f#w1 a",
       .phone = "dock:\npage: a widget:medium:com.w:f#w1",
       .installed = {"a"},
       .target = "",
       .refusal = {base::ErrorCode::RestoreRefused, kWidgetResized}},
  };
  for (const RestoreCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new data folder for each case, kept until the end of the loop body because the grid check
    // below reads the fresh snapshot again.
    vt::testing::ScopedDataDir data;
    json apps = user_apps(c.installed);
    apps.insert(apps.end(), c.other_apps.begin(), c.other_apps.end());
    // The saved inventory names only an app found in neither layout, so a plan that took the
    // installed apps from this snapshot instead of the fresh one would fail the cases.
    const fs::path saved = write_snapshot(c.saved, user_apps({"unused"}));
    const fs::path fresh = write_snapshot(c.phone, apps, c.metrics, "prerestore");

    auto result = plan_restore(saved.string(), fresh.string());
    // An empty target text marks a refusal. The whole error is compared, code and message, and
    // there is no plan to look at afterwards.
    if (*c.target == '\0') {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), c.refusal);
      continue;
    }
    // An ASSERT ends the whole test, not just this case: the checks below dereference the result,
    // which a failed plan does not have.
    ASSERT_TRUE(result) << result.error().message;
    const auto phone = layout_from_text(c.phone);
    const auto target = layout_from_text(c.target);
    const Plan& plan = result->plan;
    EXPECT_EQ(plan.device_ref, store::make_device_ref(snapshot::testing::kTestUdid));
    EXPECT_EQ(plan.baseline_snapshot, fresh.string());
    // The baseline is the phone as it is now, not the saved layout. A swap of the two fingerprints
    // would show in each case where the restore moves something.
    EXPECT_EQ(plan.baseline_fingerprint, layout::layout_digest_of_lists(phone));
    EXPECT_EQ(plan.target_fingerprint, layout::layout_digest_of_lists(target));
    const auto& part = std::get<RestorePart>(plan.part);
    EXPECT_EQ(part.source_snapshot, saved.string());
    // A case's metrics are written to the fresh snapshot only, so the plan must carry the phone's
    // present grid and not the one saved with the old layout.
    EXPECT_EQ(part.grid, read_grid_metrics(*snapshot::read_snapshot_meta(fresh)));
    // The direction counts: from the phone to the target, as the user will see the change happen.
    EXPECT_EQ(result->preview, diff_layouts(phone, target));
    // The layouts are held as JSON text. Parsing both sides compares their values, so spacing and
    // key order make no difference.
    EXPECT_EQ(json::parse(result->layouts.text),
              (json{{"current", json::parse(layout::dock_and_pages(phone).text)},
                    {"target", json::parse(layout::dock_and_pages(target).text)}}));
    EXPECT_EQ(result->returned_names, c.returned);
    EXPECT_EQ(result->left_out_names, c.left_out);
    EXPECT_EQ(result->added_names, c.added);
    EXPECT_EQ(result->replaced_names, c.replaced);
    EXPECT_EQ(result->to_library_names, c.to_library);
    const json report = layout::report_json(restore_report(*result));
    EXPECT_EQ(report["experimental"], json(c.experimental));
    // A restore blocks nothing and reports nothing as unvalidated, even when it uses untested
    // kinds of change.
    EXPECT_EQ(report["blocked"], json::array());
    EXPECT_EQ(report["unvalidated"], json::array());
    // The commit, which has the choices only, asks the same acknowledgement.
    EXPECT_EQ(restore_report(part.choices).experimental, restore_report(*result).experimental);
  }
}

TEST(PlanRestore, ReportsEachKindOfChangeThatNamesAnItem) {
  RestorePlanResult result;
  // A kind of change that concerns no item has no key in "changes" at all, rather than an empty
  // list.
  EXPECT_EQ(layout::report_json(restore_report(result)), (json{{"blocked", json::array()},
                                                               {"changes", json::object()},
                                                               {"experimental", json::array()},
                                                               {"unvalidated", json::array()}}));
  // The replaced names stay empty on purpose, so that the web clip kind must be missing from the
  // report while the other four appear.
  result.returned_names = {"Books"};
  result.left_out_names = {"Docs", "Maps"};
  result.to_library_names = {"Calc"};
  result.added_names = {"News"};
  const layout::ArrangementReport report = restore_report(result);
  EXPECT_EQ(layout::report_json(report)["changes"], (json{{"keepNewAtEnd", {"News"}},
                                                          {"leaveOutGone", {"Docs", "Maps"}},
                                                          {"newAppsToLibrary", {"Calc"}},
                                                          {"returnToHomeScreen", {"Books"}}}));
  // Returning items and leaving out gone ones are tested kinds, so the report names them as
  // changes but not here.
  EXPECT_EQ(report.experimental, (std::vector<std::string>{"keepNewAtEnd", "newAppsToLibrary"}));

  result.plan.baseline_snapshot = "/data/prerestore";
  // This text must appear in the reply as a nested object, not as a quoted string.
  result.layouts = {R"({"current":{},"target":{}})"};
  const json reply = json::parse(restore_preview_json(result, report, "").text);
  // The preview is still null here, and the reply says "unchanged" although the name lists are
  // filled.
  EXPECT_EQ(reply, (json{{"addedAtEnd", {"News"}},
                         {"baselineSnapshot", "/data/prerestore"},
                         {"layouts", {{"current", json::object()}, {"target", json::object()}}},
                         {"leftOut", {"Docs", "Maps"}},
                         {"planToken", ""},
                         {"preview", nullptr},
                         {"replaced", json::array()},
                         {"report", layout::report_json(report)},
                         {"toLibrary", {"Calc"}},
                         {"unchanged", true}}));
  // With one difference in the preview "unchanged" turns false. The name lists are the same as
  // before, so they do not decide it.
  result.preview = json::array({{{"container", 1}}});
  EXPECT_FALSE(json::parse(restore_preview_json(result, report, "t").text)["unchanged"]);
}

// The commit compares the phone with the fresh snapshot's layout, not with what that
// snapshot's metadata says of it.
TEST(PlanRestore, FingerprintsTheFreshLayoutItReads) {
  vt::testing::ScopedDataDir data;
  const fs::path saved = write_snapshot("dock: a\npage: b", user_apps({"a", "b"}));
  const fs::path fresh =
      write_snapshot("dock: b\npage: a", user_apps({"a", "b"}), nullptr, "prerestore");
  // A digest of the right length that fits no layout here. The plan must still succeed, with the
  // fingerprint worked out from the layout itself.
  edit_meta(fresh, [](json& meta) { meta["fidelity"]["structuralSha256"] = std::string(64, 'a'); });
  auto result = plan_restore(saved.string(), fresh.string());
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->plan.baseline_fingerprint,
            layout::layout_digest_of_lists(layout_from_text("dock: b\npage: a")));
}

TEST(PlanRestore, RefusesSnapshotsThatDoNotBelongTogether) {
  struct Case {
    const char* name;
    // Gets both folders, so that a case can alter either side.
    std::function<void(const fs::path& saved, const fs::path& fresh)> change;
    base::AppError refusal;
  };
  // Each case breaks one thing in a pair that would otherwise give a plan, so the refusal can be
  // put down to that one change.
  const Case cases[] = {
      {"another phone's snapshot",
       [](const fs::path& saved, const fs::path&) {
         edit_meta(saved, [](json& meta) { meta["deviceRef"] = "dev-000000000000"; });
       },
       {base::ErrorCode::RestoreRefused, "Snapshots are from different devices"}},
      {"a snapshot without a device reference",
       [](const fs::path&, const fs::path& fresh) {
         edit_meta(fresh, [](json& meta) { meta.erase("deviceRef"); });
       },
       {base::ErrorCode::SnapshotFailed, "The snapshot has no device reference"}},
      {"a fresh snapshot without an inventory",
       [](const fs::path&, const fs::path& fresh) {
         // Removes only the entry in the metadata. The inventory file stays in the folder, so the
         // metadata decides whether a snapshot has one.
         edit_meta(fresh, [](json& meta) { meta["files"].erase("inventory.json"); });
       },
       {base::ErrorCode::RestoreRefused,
        "Current snapshot has no app inventory; cannot check which apps are installed"}},
      {"an inventory that does not match its digest",
       [](const fs::path&, const fs::path& fresh) {
         // The digest in the metadata stays the old one. The mismatch must be found before the
         // list is used, or the empty list would be refused as an incomplete read instead.
         std::ofstream(fresh / "inventory.json") << R"({"apps": []})";
       },
       {base::ErrorCode::SnapshotFailed, "Snapshot inventory hash does not match its metadata"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vt::testing::ScopedDataDir data;
    const fs::path saved = write_snapshot("dock: a\npage: b", user_apps({"a", "b"}));
    const fs::path fresh = write_snapshot("dock: b\npage: a", user_apps({"a", "b"}));
    // Runs after both snapshots are written, because writing them records the digests that a
    // change is meant to contradict.
    c.change(saved, fresh);
    auto result = plan_restore(saved.string(), fresh.string());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.refusal);
  }
  vt::testing::ScopedDataDir data;
  const fs::path fresh = write_snapshot("dock: b\npage: a", user_apps({"a", "b"}));
  // The code stays Conflict: a bad path is refused without going through map_restore_conflict,
  // which would have made it RestoreRefused.
  EXPECT_EQ(plan_restore("/etc", fresh.string()).error(),
            (base::AppError{base::ErrorCode::Conflict, "Path is outside the app's data folder"}));
}

TEST(RestoreNames, NameSavedAndPhoneItemsByWhatTheyAre) {
  // "a" appears twice, in the dock as Mail and in the folder as Second, to show that the first one
  // in layout order gives the name.
  const auto lists = layout_from_text(
      "dock: a{displayName=Mail}\n"
      "page: clip:c1@https://x.example/ stack:medium[com.a:w1,com.b:w2]#s1 widget:small:com.w:f#w1 "
      "widget:small:com.w:g#w2{displayName=Weather} b x{displayName=} unknown:card#u1\n"
      "page: folder(F: clip:c2@https://y.example/{displayName=Site} a{displayName=Second})");
  // "gone" is installed but not in the layout, so item_display_name can fall back on its identity,
  // while restore_item_label, which is not told the installed apps, can only say "An item".
  const IdentitySet installed = {"b", "x", "gone"};
  // The two names part ways for widgets and stacks: the label goes by the kind of item and ignores
  // even a displayName, so w2 is "Weather" in one and "A widget" in the other.
  const struct {
    const char* identity;
    const char* display_name;
    const char* label;
  } cases[] = {
      {"a", "Mail", "Mail"},  // the first item of an identity names it
      {"b", "b", "b"},
      {"x", "x", "x"},  // an empty displayName counts as none
      {"c1", "A Home Screen shortcut", "A Home Screen shortcut"},
      {"c2", "Site", "Site"},  // inside a folder
      {"s1", "A Home Screen shortcut", "A Smart Stack"},
      {"w1", "A Home Screen shortcut", "A widget"},
      {"w2", "Weather", "A widget"},
      {"u1", "A Home Screen shortcut", "A Home Screen shortcut"},
      {"gone", "gone", "An item"},
      {"never", "A Home Screen shortcut", "An item"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.identity);
    EXPECT_EQ(item_display_name(lists, installed, c.identity), c.display_name);
    EXPECT_EQ(restore_item_label(lists, c.identity), c.label);
  }
}

TEST(MapRestoreConflict, GivesTheRestoresRefusalsTheirOwnCodes) {
  const std::string sentence =
      "This snapshot can't be restored exactly because the apps on your Home Screen changed "
      "since it was saved";
  // Starts with the space that follows the builder's opening words, so the same tail fits behind
  // both the builder's text and the user's sentence.
  const std::string counts =
      " (2 item(s) on the phone now that weren't in that snapshot, 1 missing).";
  // The opening of the message that the target builder's count check gives; the two must stay the
  // same for the mapping to replace it.
  const std::string prefix = "Items differ between baseline and current layout";
  // The opening is removed even when it stands there twice. A message that only begins with "Items
  // differ" also counts as a mismatch, but is kept whole behind the sentence. The last case has
  // the mismatch text under another code and must come back untouched, so the text alone is not
  // enough.
  const struct {
    base::AppError given;
    base::AppError expected;
  } cases[] = {
      {{base::ErrorCode::Conflict, prefix + counts},
       {base::ErrorCode::RestoreItemsDiffer, sentence + counts}},
      {{base::ErrorCode::Conflict, prefix + prefix + ": x"},
       {base::ErrorCode::RestoreItemsDiffer, sentence + ": x"}},
      {{base::ErrorCode::Conflict, "Items differ, somehow"},
       {base::ErrorCode::RestoreItemsDiffer, sentence + "Items differ, somehow"}},
      {{base::ErrorCode::Conflict, kWidgetResized},
       {base::ErrorCode::RestoreRefused, kWidgetResized}},
      {{base::ErrorCode::SnapshotFailed, prefix + counts},
       {base::ErrorCode::SnapshotFailed, prefix + counts}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(map_restore_conflict(c.given), c.expected) << c.given.message;
  }
}

}  // namespace
}  // namespace vt::planning
