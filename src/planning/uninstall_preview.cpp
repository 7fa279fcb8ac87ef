/*
 * Turns a selection of app identifiers into a plan for deleting them, or into the first refusal
 * met. The selection's size and repeats are checked before the snapshot is opened. Its inventory
 * must then be believable beside the snapshot's own layout before any identifier is looked up in
 * it. The plan carries each identifier with its display name, which uninstall_apps_json writes out
 * as JSON.
 */
#include "planning/uninstall_preview.hpp"

#include <ranges>
#include <unordered_set>

#include "planning/apply_preview.hpp"
#include "planning/target_checks.hpp"
#include "snapshot/readers.hpp"
#include "snapshot/snapshot_apps.hpp"

namespace vt::planning {
namespace {

using nlohmann::json;

// The set holds views into `ids`, so no text is copied; insert reports false at the first repeat,
// as for the second a in a, b, a.
bool all_different(const std::vector<std::string>& ids) {
  std::unordered_set<std::string_view> seen;
  for (const std::string& id : ids) {
    if (!seen.insert(id).second) return false;
  }
  return true;
}

// The last record whose CFBundleIdentifier is `bundle_id`.
const json* find_installed(const json& records, std::string_view bundle_id) {
  // Walking backwards makes the first match the last record. An entry that is not an object is
  // passed over, since find gives end() for it. The result points into `records`, which must
  // outlive it.
  for (const json& record : std::views::reverse(records)) {
    const auto id = record.find("CFBundleIdentifier");
    if (id != record.end() && id->is_string() && id->get_ref<const std::string&>() == bundle_id) {
      return &record;
    }
  }
  return nullptr;
}

}  // namespace

bool is_user_app(const json& record) {
  const auto type = record.find("ApplicationType");
  return type != record.end() && *type == "User";
}

base::Result<Plan> plan_uninstall(std::string_view snapshot_dir,
                                  const std::vector<std::string>& bundle_ids) {
  if (bundle_ids.empty() || bundle_ids.size() > kMaxUninstallApps) {
    return base::fail(base::ErrorCode::Unsupported,
                      "Choose between 1 and " + std::to_string(kMaxUninstallApps) + " apps");
  }
  if (!all_different(bundle_ids))
    return base::fail(base::ErrorCode::Conflict, "App list malformed");
  auto snapshot = snapshot::load_snapshot_layout(snapshot_dir);
  if (!snapshot) return base::fail(std::move(snapshot.error()));
  auto inventory = snapshot::read_snapshot_inventory(*snapshot);
  if (!inventory) return base::fail(std::move(inventory.error()));
  if (!*inventory)
    return base::fail(base::ErrorCode::Conflict, "This snapshot has no app inventory");
  // Has to come before the "apps" list is moved out below, which would leave installed_app_ids
  // nothing to read.
  if (auto read = check_installed_apps_read(snapshot->lists, installed_app_ids(**inventory)); !read)
    return base::fail(std::move(read.error()));
  const auto listed = (*inventory)->find("apps");
  const json records =
      listed != (*inventory)->end() && listed->is_array() ? std::move(*listed) : json::array();

  UninstallPart part;
  for (const std::string& bundle_id : bundle_ids) {
    const json* record = find_installed(records, bundle_id);
    if (record == nullptr)
      return base::fail(base::ErrorCode::Conflict, "An app in the selection is not installed");
    // Fetched before the type check because the refusal names the app.
    std::string name = snapshot::app_display_name(*record);
    if (!is_user_app(*record)) {
      return base::fail(
          base::make_error_owned(base::ErrorCode::Unsupported,
                                 std::move(name) + " is a system app and can't be deleted here"));
    }
    part.apps.push_back({bundle_id, std::move(name)});
  }
  auto device_ref = snapshot_device_ref(snapshot->meta);
  if (!device_ref) return base::fail(std::move(device_ref.error()));
  return Plan{std::move(*device_ref), std::string(snapshot_dir), {}, {}, std::move(part)};
}

json uninstall_apps_json(const std::vector<UninstallApp>& apps) {
  json out = json::array();
  for (const UninstallApp& app : apps)
    out.push_back({{"bundleId", app.bundle_id}, {"name", app.name}});
  return out;
}

}  // namespace vt::planning
