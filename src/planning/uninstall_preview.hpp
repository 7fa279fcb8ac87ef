// The plan of deleting apps: the user's selection checked against the app inventory of
// a saved snapshot. Each app must be installed and a user app there; the commit checks
// both again on a fresh read of the phone, since deleting also deletes the app's data.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "planning/plan_store.hpp"

namespace vt::planning {

inline constexpr std::size_t kMaxUninstallApps = 50;

// 1 to 50 different identifiers (checked before any file is read), then each, in the
// given order, looked up in the snapshot's inventory; the first that fails decides the
// error. Of several records with one identifier the last counts.
base::Result<Plan> plan_uninstall(std::string_view snapshot_dir,
                                  const std::vector<std::string>& bundle_ids);

// Whether an app record's "ApplicationType" is exactly the text "User": only such apps
// may be deleted.
bool is_user_app(const nlohmann::json& record);

// [{"bundleId", "name"}, ...] in the plan's order.
nlohmann::json uninstall_apps_json(const std::vector<UninstallApp>& apps);

}  // namespace vt::planning
