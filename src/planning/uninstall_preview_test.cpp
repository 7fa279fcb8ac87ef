/*
 * Tests planning an uninstall against snapshots written to a temporary data folder. One test runs
 * selections against a single rich inventory and checks the planned apps or the refusal; the other
 * gives each refusal around reading the snapshot a folder of its own. The snapshots share a Home
 * Screen with one app, com.example.notes, so an inventory has to list that app before a selection
 * is looked up at all.
 */
#include "planning/uninstall_preview.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "../../tests/support/temp_dir.hpp"
#include "layout/testing/layout_builder.hpp"
#include "snapshot/testing/snapshot_fixture.hpp"
#include "store/device_ref.hpp"

namespace vt::planning {
namespace {

namespace fs = std::filesystem;
using layout::testing::app;
using nlohmann::json;
using plist::Array;

// A null argument leaves its member out, while an empty text is stored, so rows can tell a missing
// name from an empty one.
json record(std::string bundle_id, json type, json display_name = nullptr,
            json bundle_name = nullptr) {
  json out = {{"CFBundleIdentifier", std::move(bundle_id)}};
  if (!type.is_null()) out["ApplicationType"] = std::move(type);
  if (!display_name.is_null()) out["CFBundleDisplayName"] = std::move(display_name);
  if (!bundle_name.is_null()) out["CFBundleName"] = std::move(bundle_name);
  return out;
}

// Passing no value writes a snapshot without an inventory, unlike an empty object, which is an
// inventory without an "apps" list.
fs::path snapshot_with(std::optional<json> inventory) {
  const auto lists = layout::testing::layout(Array{}, {Array{app("com.example.notes")}});
  return snapshot::testing::write_fixture(
      snapshot::testing::reading_of(lists, std::move(inventory)));
}

// Numbered from 0, so the identifiers differ and a long selection can fail only for its size.
std::vector<std::string> numbered_ids(int count) {
  std::vector<std::string> ids;
  for (int i = 0; i < count; ++i) ids.push_back("com.example.app" + std::to_string(i));
  return ids;
}

const base::AppError kNotInstalled = {base::ErrorCode::Conflict,
                                      "An app in the selection is not installed"};
const base::AppError kUnread = {base::ErrorCode::IncompleteRead,
                                "Could not read the installed apps"};

TEST(PlanUninstall, ChecksTheSelectionAgainstTheSnapshotsInventory) {
  vt::testing::ScopedDataDir data;
  // com.example.later is listed twice with different types and names, so using the earlier record
  // would refuse it as a system app. The text entry at the end is no object, and the search from
  // the back must step over it to reach these records.
  json apps = json::array({
      record("com.example.notes", "User", "Notes"),
      record("com.example.later", "System", "Early"),
      record("com.example.later", "User", "", "Later"),
      record("com.apple.safari", "System", "Safari"),
      record("com.example.untyped", nullptr, "Untyped"),
      record("com.example.lower", "user"),
      record("com.example.bare", "User"),
      record("", "System"),
      "not a record",
  });
  for (const std::string& id : numbered_ids(50)) apps.push_back(record(id, "User"));
  const fs::path dir = snapshot_with(json{{"apps", apps}});

  // Names fall back in steps: com.example.later has an empty display name and shows its bundle
  // name "Later", com.example.bare has neither and shows its identifier, and the record whose
  // identifier is empty too shows "App".
  const struct {
    const char* name;
    std::vector<std::string> ids;
    // Holds the planned apps or the error. An empty list marks a row where only the number of
    // planned apps is compared.
    std::variant<std::vector<UninstallApp>, base::AppError> expected;
  } cases[] = {
      {"selection order, the later record, name fallbacks",
       {"com.example.bare", "com.example.later", "com.example.notes"},
       std::vector<UninstallApp>{{"com.example.bare", "com.example.bare"},
                                 {"com.example.later", "Later"},
                                 {"com.example.notes", "Notes"}}},
      {"fifty apps", numbered_ids(50), std::vector<UninstallApp>{}},
      {"system app",
       {"com.apple.safari"},
       base::AppError{base::ErrorCode::Unsupported,
                      "Safari is a system app and can't be deleted here"}},
      {"no type counts as system",
       {"com.example.untyped"},
       base::AppError{base::ErrorCode::Unsupported,
                      "Untyped is a system app and can't be deleted here"}},
      {"type in lower case",
       {"com.example.lower"},
       base::AppError{base::ErrorCode::Unsupported,
                      "com.example.lower is a system app and can't be deleted here"}},
      {"nameless system app without an identifier",
       {""},
       base::AppError{base::ErrorCode::Unsupported,
                      "App is a system app and can't be deleted here"}},
      {"the first failing app decides",
       {"com.example.notes", "com.example.gone", "com.apple.safari"},
       kNotInstalled},
  };
  for (const auto& c : cases) {
    auto plan = plan_uninstall(dir.string(), c.ids);
    if (const auto* error = std::get_if<base::AppError>(&c.expected)) {
      ASSERT_FALSE(plan) << c.name;
      EXPECT_EQ(plan.error(), *error) << c.name;
      continue;
    }
    ASSERT_TRUE(plan) << c.name << ": " << plan.error().message;
    const auto& apps_planned = std::get<UninstallPart>(plan->part).apps;
    const auto& expected = std::get<std::vector<UninstallApp>>(c.expected);
    if (!expected.empty()) {
      EXPECT_EQ(apps_planned, expected) << c.name;
    }
    // Also covers the row of fifty, whose list is not compared above.
    EXPECT_EQ(apps_planned.size(), c.ids.size()) << c.name;
    EXPECT_EQ(plan->device_ref, store::make_device_ref(snapshot::testing::kTestUdid));
    EXPECT_EQ(plan->baseline_snapshot, dir.string());
    EXPECT_EQ(plan->baseline_fingerprint, "");
    EXPECT_EQ(plan->target_fingerprint, "");
  }
  EXPECT_EQ(uninstall_apps_json({{"com.example.a", "A"}}),
            json::parse(R"([{"bundleId": "com.example.a", "name": "A"}])"));
}

TEST(PlanUninstall, RefusalsBeforeAndWhileReadingTheSnapshot) {
  vt::testing::ScopedDataDir data;
  const base::AppError count = {base::ErrorCode::Unsupported, "Choose between 1 and 50 apps"};
  const base::AppError malformed = {base::ErrorCode::Conflict, "App list malformed"};
  // Nothing is written at this path. The duplicate row uses it to prove the order of checks: had
  // the snapshot been opened first, the error would be the one in the row after it.
  const fs::path missing = data.path() / "devices" / "dev-000000000000" / "snapshots" / "none";
  const fs::path no_inventory = snapshot_with(std::nullopt);
  const fs::path apps_not_a_list = snapshot_with(json{{"apps", "none"}});
  const fs::path no_apps = snapshot_with(json::object());
  // Well formed, but without com.example.notes, so it is taken for a failed read although the
  // selected app is listed as a user app.
  const fs::path unrelated_apps = snapshot_with(json{{"apps", {record("com.example.a", "User")}}});
  // Lists both the Home Screen's app and the selected one, so planning gets past the inventory
  // checks and fails only at the device reference, which is read last.
  const fs::path no_device_ref = snapshot_with(
      json{{"apps", {record("com.example.a", "User"), record("com.example.notes", "User")}}});
  {
    // The unnamed streams close at the end of their statements: reading is over before the file is
    // opened for writing, and the new text is on disk before planning reads it.
    json meta = json::parse(std::ifstream(no_device_ref / "meta.json"));
    meta["deviceRef"] = nullptr;
    std::ofstream(no_device_ref / "meta.json") << meta.dump();
  }
  const struct {
    const char* name;
    fs::path dir;
    std::vector<std::string> ids;
    base::AppError error;
  } cases[] = {
      {"no apps", no_inventory, {}, count},
      {"51 apps", no_inventory, numbered_ids(51), count},
      {"a duplicate, before any file is read", missing, {"a", "b", "a"}, malformed},
      {"no such snapshot",
       missing,
       {"a"},
       {base::ErrorCode::Conflict, "Path is outside the app's data folder"}},
      {"no inventory",
       no_inventory,
       {"a"},
       {base::ErrorCode::Conflict, "This snapshot has no app inventory"}},
      {"apps not a list", apps_not_a_list, {"a"}, kUnread},
      {"no apps list", no_apps, {"a"}, kUnread},
      {"none of the Home Screen's apps listed", unrelated_apps, {"com.example.a"}, kUnread},
      {"no device reference",
       no_device_ref,
       {"com.example.a"},
       {base::ErrorCode::SnapshotFailed, "The snapshot has no device reference"}},
  };
  for (const auto& c : cases) {
    auto plan = plan_uninstall(c.dir.string(), c.ids);
    ASSERT_FALSE(plan) << c.name;
    EXPECT_EQ(plan.error(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace vt::planning
