/*
 * Writes fixture snapshots and checks the JSON that list_snapshot_apps makes of them. One test
 * feeds it records with odd names, types and flags and compares the whole sorted list; the other
 * covers the snapshots it refuses and the inventories that yield an empty list.
 */
#include "snapshot/snapshot_apps.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "../../tests/support/temp_dir.hpp"
#include "layout/testing/layout_builder.hpp"
#include "snapshot/testing/snapshot_fixture.hpp"

namespace vt::snapshot {
namespace {

namespace fs = std::filesystem;
using layout::testing::app;
using layout::testing::folder;
using layout::testing::web_clip;
using layout::testing::widget;
using nlohmann::json;
using plist::Array;

// One expected entry. `deletable` follows from the type by exact comparison, so "User" gives true
// while "user", 3 and null give false.
json summary(std::string bundle_id, std::string name, json type, bool offloaded,
             bool on_home_screen) {
  return {{"bundleId", bundle_id},  {"deletable", type == "User"},    {"name", name},
          {"offloaded", offloaded}, {"onHomeScreen", on_home_screen}, {"type", type}};
}

TEST(ListSnapshotApps, LabelsAndOrder) {
  vt::testing::ScopedDataDir data;
  // The nested app lies two folders deep and must still count as placed, as must the Dock app and
  // the web clip.
  const auto lists = layout::testing::layout(
      Array{app("com.example.dock")},
      {Array{folder("Tools", {Array{folder("Inner", {Array{app("com.example.nested")}})}}),
             web_clip("com.example.clip"), widget("small", "com.example.widgetonly")}});
  // Nine records, of which six are listed: the one without an identifier, the one whose identifier
  // is a number and the bare string are dropped. The flags are judged by truthiness, not type: 1,
  // "0" and [0] mark an app as offloaded, while false, "", 0.0 and {} do not.
  const json apps = json::array({
      {{"CFBundleIdentifier", "com.example.b"},
       {"CFBundleDisplayName", "b"},
       {"ApplicationType", "User"},
       {"IsPlaceholder", false},
       {"IsDemotedApp", 1}},
      {{"CFBundleIdentifier", "com.example.dock"},
       {"CFBundleDisplayName", "A"},
       {"ApplicationType", "System"}},
      {{"CFBundleIdentifier", "com.example.nested"},
       {"CFBundleDisplayName", ""},
       {"CFBundleName", "a"},
       {"ApplicationType", "user"},
       {"IsPlaceholder", ""}},
      {{"CFBundleIdentifier", "com.example.clip"},
       {"CFBundleDisplayName", "\xc3\x89t\xc3\xa9"},
       {"IsPlaceholder", json::array({0})}},
      {{"CFBundleIdentifier", "x"}, {"ApplicationType", 3}, {"IsDemotedApp", "0"}},
      {{"CFBundleDisplayName", "No identifier"}},
      {{"CFBundleIdentifier", 12}},
      "not a record",
      {{"CFBundleIdentifier", ""}, {"IsPlaceholder", 0.0}, {"IsDemotedApp", json::object()}},
  });
  const fs::path dir = testing::write_fixture(testing::reading_of(lists, json{{"apps", apps}}));

  const auto listed = list_snapshot_apps(dir.string());
  ASSERT_TRUE(listed) << listed.error().message;
  // "A" and "a" share a key and keep inventory order; "É" sorts after every ASCII letter.
  // The widget has no identity of its own, which the empty identifier matches.
  EXPECT_EQ(json::parse(listed->text),
            (std::vector<json>{
                summary("com.example.dock", "A", "System", false, true),
                summary("com.example.nested", "a", "user", false, true),
                summary("", "App", nullptr, false, true),
                summary("com.example.b", "b", "User", true, false),
                summary("x", "x", 3, true, false),
                summary("com.example.clip", "\xc3\x89t\xc3\xa9", nullptr, true, true),
            }));
}

TEST(ListSnapshotApps, NeedsAnInventoryAndAnIntactLayout) {
  vt::testing::ScopedDataDir data;
  const auto lists = layout::testing::layout(Array{}, {Array{app("com.example.a")}});
  // No inventory is passed, so none is recorded, which is a conflict. The loop below differs:
  // there an inventory exists but holds no list of apps.
  const fs::path without = testing::write_fixture(testing::reading_of(lists));
  EXPECT_EQ(list_snapshot_apps(without.string()).error(),
            base::make_error(base::ErrorCode::Conflict, "This snapshot has no app inventory"));

  for (const json& inventory :
       {json::object(), json({{"apps", "none"}}), json({{"apps", json::object()}})}) {
    const fs::path dir = testing::write_fixture(testing::reading_of(lists, inventory));
    EXPECT_EQ(list_snapshot_apps(dir.string()).value().text, "[]") << inventory;
  }

  // The inventory is intact and is read first, so the error seen here is the layout reader's,
  // passed through unchanged.
  const fs::path damaged = testing::write_fixture(testing::reading_of(lists, json::object()));
  std::ofstream(damaged / "iconstate.raw.plist", std::ios::app) << "x";
  EXPECT_EQ(list_snapshot_apps(damaged.string()).error(),
            base::make_error(base::ErrorCode::SnapshotFailed,
                             "Snapshot raw file hash does not match its metadata"));
  // The folder is refused for its place, before its content matters.
  EXPECT_EQ(list_snapshot_apps("/etc").error(),
            base::make_error(base::ErrorCode::Conflict, "Path is outside the app's data folder"));
}

}  // namespace
}  // namespace vt::snapshot
