/*
 * Runs plan_apply on snapshots written to disk by the fixture and checks the plan, the report and
 * the errors. Several tests rewrite meta.json between writing a snapshot and planning on it, to
 * show which metadata the plan depends on and which it ignores. The tables of cases write a fresh
 * snapshot for each row, so one row's edit cannot leak into the next.
 */
#include "planning/apply_preview.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "../../tests/support/temp_dir.hpp"
#include "layout/arrangement.hpp"
#include "layout/fingerprint.hpp"
#include "layout/testing/layout_builder.hpp"
#include "snapshot/readers.hpp"
#include "snapshot/testing/snapshot_fixture.hpp"
#include "store/device_ref.hpp"

namespace vt::planning {
namespace {

namespace fs = std::filesystem;
using layout::testing::app;
using layout::testing::arrangement_of;
using nlohmann::json;
using plist::Array;

// Rewrites the snapshot's meta.json (which no digest covers) through `change`.
void edit_meta(const fs::path& dir, const std::function<void(json&)>& change) {
  // The metadata is read in full before the stream below truncates the same file. That stream is a
  // temporary, so it is flushed and closed by the end of its statement and a following plan_apply
  // sees the whole text.
  json meta = *snapshot::read_snapshot_meta(dir);
  change(meta);
  std::ofstream(dir / "meta.json") << meta.dump();
}

layout::IconState three_apps() {
  // The first list is the Dock and the second is page 1, so tests reach app A as list 1, element
  // 0, while an arrangement reaches it as page 0, element 0.
  return layout::testing::layout(
      Array{app("com.example.dock", "Dock")},
      {Array{app("com.example.a", "A"), app("com.example.b", "B"), app("com.example.c", "C")}});
}

// The arrangement of `lists` with the first two apps of page 1 swapped.
json swapped(const layout::IconState& lists) {
  json arrangement = arrangement_of(lists);
  // Whole entries are swapped, so each reference moves with its app: A, B, C becomes B, A, C.
  std::swap(arrangement["pages"][0][0], arrangement["pages"][0][1]);
  return arrangement;
}

TEST(PlanApply, PlansTheEnginesTargetAgainstTheSnapshot) {
  vt::testing::ScopedDataDir data;
  const auto lists = three_apps();
  const fs::path dir = snapshot::testing::write_fixture(snapshot::testing::reading_of(lists));
  // Not the resolved path: the plan keeps the text it was given.
  const std::string dir_text = (dir.parent_path() / "." / dir.filename()).string();

  auto moved = plan_apply(dir_text, swapped(lists));
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_FALSE(moved->unchanged);
  EXPECT_EQ(moved->plan.baseline_snapshot, dir_text);
  EXPECT_EQ(moved->plan.device_ref, store::make_device_ref(snapshot::testing::kTestUdid));
  EXPECT_EQ(moved->plan.baseline_fingerprint, layout::layout_digest_of_lists(lists));
  EXPECT_NE(moved->plan.target_fingerprint, moved->plan.baseline_fingerprint);
  // Two apps stand in new places, yet the engine reports the swap as a single change.
  EXPECT_EQ(moved->report.changes.size(), 1u);
  const auto& part = std::get<ArrangementPart>(moved->plan.part);
  EXPECT_EQ(part.arrangement, swapped(lists));
  // The grid comes from the fixture's metadata and must reach the plan, since the commit
  // recomputes the target from it.
  EXPECT_EQ(part.metrics, (json{{"homeScreenIconColumns", 4}, {"homeScreenIconRows", 6}}));

  // An arrangement that changes nothing still gives a plan, marked as unchanged, and not an error.
  auto same = plan_apply(dir.string(), arrangement_of(lists));
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->unchanged);
  EXPECT_EQ(same->plan.target_fingerprint, same->plan.baseline_fingerprint);
  EXPECT_TRUE(same->report.changes.empty());

  // A reading that differs only in volatile values and key order is the same baseline.
  auto reread = layout::testing::with_keys_reversed(lists);
  (*reread[1].as_array())[0].as_dict()->set("iconModDate", plist::Date::from_seconds(5.0));
  (*reread[1].as_array())[1].as_dict()->set("bundleVersion", "2.0");
  // The altered reading goes into a snapshot of its own, so its baseline can be compared with the
  // one planned from the first.
  const fs::path reread_dir =
      snapshot::testing::write_fixture(snapshot::testing::reading_of(reread));
  auto replanned = plan_apply(reread_dir.string(), arrangement_of(reread));
  ASSERT_TRUE(replanned);
  EXPECT_TRUE(replanned->unchanged);
  EXPECT_EQ(replanned->plan.baseline_fingerprint, same->plan.baseline_fingerprint);

  // A blocked edit (an empty page) is still a plan; the commit refuses it.
  json with_empty_page = arrangement_of(lists);
  with_empty_page["pages"].push_back(json::array());
  auto blocked = plan_apply(dir.string(), with_empty_page);
  ASSERT_TRUE(blocked);
  // No app moved here; the added empty page alone gives the target another fingerprint.
  EXPECT_FALSE(blocked->unchanged);
  EXPECT_EQ(blocked->report.blocked, std::vector<std::string>{"Empty pages are not supported"});
}

// The baseline is the layout the snapshot holds, not what its metadata says of it: a
// stale or edited fingerprint there neither hides a change nor invents one.
TEST(PlanApply, FingerprintsTheLayoutItReadsWhateverTheMetadataRecords) {
  vt::testing::ScopedDataDir data;
  const auto lists = three_apps();
  // The engine is run directly, with null metrics, only to learn the digest that the swapped
  // layout will have.
  const auto target = layout::arrange_layout(lists, swapped(lists), nullptr)->target;
  // Each recorded digest would give the opposite answer if it were believed: the target's own
  // digest would make the swap look unchanged, and 64 letters "a" would make an untouched
  // arrangement look changed.
  const struct {
    const char* name;
    std::string recorded;
    json arrangement;
    bool unchanged;
  } cases[] = {
      {"the record names the target's layout", layout::layout_digest_of_lists(target),
       swapped(lists), false},
      {"the record names another layout", std::string(64, 'a'), arrangement_of(lists), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = snapshot::testing::write_fixture(snapshot::testing::reading_of(lists));
    edit_meta(dir, [&](json& meta) { meta["fidelity"]["structuralSha256"] = c.recorded; });
    auto planned = plan_apply(dir.string(), c.arrangement);
    ASSERT_TRUE(planned) << planned.error().message;
    EXPECT_EQ(planned->unchanged, c.unchanged);
    EXPECT_EQ(planned->plan.baseline_fingerprint, layout::layout_digest_of_lists(lists));
  }
}

// The review offers only what the commit accepts: an app that would leave the Home
// Screen must be installed by the snapshot's own inventory.
TEST(PlanApply, RefusesAsTheCommitDoesAnAppLeavingThatIsNotInstalled) {
  vt::testing::ScopedDataDir data;
  const auto lists = three_apps();
  json removing_a = arrangement_of(lists);
  // The reference is copied before the erase below shifts the page. Afterwards page 1 holds B and
  // C, and A is listed as removed.
  removing_a["removed"] = {{{"ref", removing_a["pages"][0][0]["ref"]}}};
  removing_a["pages"][0].erase(0);
  const auto apps = [](std::initializer_list<const char*> ids) {
    json records = json::array();
    for (const char* id : ids) records.push_back({{"CFBundleIdentifier", id}});
    return json{{"apps", records}};
  };
  // Only the leaving app A matters. The first inventory lacks C and the Dock's app, which both
  // stay, and the plan is still made; the second has B but not A, and is refused.
  const struct {
    const char* name;
    std::optional<json> inventory;
    std::optional<base::AppError> error;
  } cases[] = {
      {"installed", apps({"com.example.a", "com.example.b"}), std::nullopt},
      {"not installed", apps({"com.example.b"}),
       base::AppError{base::ErrorCode::AppNotInstalled,
                      "An app leaving the Home Screen is not installed; nothing was written"}},
      {"no inventory in the snapshot", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir =
        snapshot::testing::write_fixture(snapshot::testing::reading_of(lists, c.inventory));
    auto planned = plan_apply(dir.string(), removing_a);
    if (c.error) {
      ASSERT_FALSE(planned);
      // The whole error is compared, code and message, so the suffix that plan_apply adds to the
      // shared check's message is covered too.
      EXPECT_EQ(planned.error(), *c.error);
    } else {
      EXPECT_TRUE(planned) << planned.error().message;
    }
  }
}

TEST(PlanApply, SnapshotMetadataAndTheOrderOfErrors) {
  vt::testing::ScopedDataDir data;
  const auto lists = three_apps();
  // A into the Dock beside the Dock's one app: too many for a Dock of one.
  json into_dock = arrangement_of(lists);
  // The entry is copied into the Dock before it is erased from the page, leaving two apps in the
  // Dock and B and C on page 1.
  into_dock["dock"].push_back(into_dock["pages"][0][0]);
  into_dock["pages"][0].erase(0);
  // With this limit the two apps in the Dock are one too many; on the default grid the same
  // arrangement fits.
  const json dock_of_one = {{"homeScreenIconDockMaxCount", 1}};
  const base::AppError no_ref = {base::ErrorCode::SnapshotFailed,
                                 "The snapshot has no device reference"};
  const base::AppError over_capacity = {base::ErrorCode::Unsupported,
                                        "A page or the Dock exceeds its capacity"};
  // The metrics and the device reference of a row are compared only when a plan is made, so rows
  // that expect an error carry placeholders there. Most rows share one arrangement, which leaves
  // the metadata edit as the cause of the outcome.
  const struct {
    const char* name;
    std::function<void(json&)> change;
    json arrangement;
    std::optional<base::AppError> error;
    json metrics;  // of the plan, when one is made
    std::string device_ref;
  } cases[] = {
      {"no metrics: null, and the default grid", [](json& m) { m.erase("metrics"); }, into_dock,
       std::nullopt, nullptr, store::make_device_ref(snapshot::testing::kTestUdid)},
      {"the snapshot's grid applies", [&](json& m) { m["metrics"] = dock_of_one; }, into_dock,
       over_capacity, nullptr, ""},
      {"metrics of another type are kept as they are", [](json& m) { m["metrics"] = "n/a"; },
       into_dock, std::nullopt, "n/a", store::make_device_ref(snapshot::testing::kTestUdid)},
      {"empty device reference",
       [](json& m) { m["deviceRef"] = ""; },
       into_dock,
       std::nullopt,
       {{"homeScreenIconColumns", 4}, {"homeScreenIconRows", 6}},
       ""},
      {"device reference a number", [](json& m) { m["deviceRef"] = 7; }, into_dock, no_ref, nullptr,
       ""},
      {"no device reference", [](json& m) { m.erase("deviceRef"); }, into_dock, no_ref, nullptr,
       ""},
      {"arrangement error before the device reference", [](json& m) { m.erase("deviceRef"); },
       json::object(), base::AppError{base::ErrorCode::Conflict, "Arrangement must contain pages"},
       nullptr, ""},
      {"raw file changed since", [](json& m) { m["files"]["iconstate.raw.plist"] = "00"; },
       into_dock,
       base::AppError{base::ErrorCode::SnapshotFailed,
                      "Snapshot raw file hash does not match its metadata"},
       nullptr, ""},
  };
  for (const auto& c : cases) {
    const fs::path dir = snapshot::testing::write_fixture(snapshot::testing::reading_of(lists));
    // In the last row this replaces the recorded hash and leaves the raw file alone; the mismatch
    // is found while loading, before the engine runs.
    edit_meta(dir, c.change);
    auto planned = plan_apply(dir.string(), c.arrangement);
    if (c.error) {
      ASSERT_FALSE(planned) << c.name;
      EXPECT_EQ(planned.error(), *c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(planned) << c.name << ": " << planned.error().message;
    // A null here means the plan holds a JSON null, not that the field was skipped.
    EXPECT_EQ(std::get<ArrangementPart>(planned->plan.part).metrics, c.metrics) << c.name;
    EXPECT_EQ(planned->plan.device_ref, c.device_ref) << c.name;
  }

  // The path is checked before the arrangement is looked at.
  vt::testing::TempDir outside;
  // The empty object would be refused for having no pages, as in the table above, so receiving the
  // path's error shows which check ran first.
  EXPECT_EQ(plan_apply(outside.path().string(), json::object()).error(),
            (base::AppError{base::ErrorCode::Conflict, "Path is outside the app's data folder"}));
}

}  // namespace
}  // namespace vt::planning
