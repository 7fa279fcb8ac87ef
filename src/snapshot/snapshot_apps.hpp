// The installed apps recorded in one snapshot, for the front end's app list: each app
// with its display name, whether it can be deleted, whether it was offloaded and
// whether the snapshot's layout places it on the Home Screen. Read from the files
// alone; the phone is not asked.
#pragma once

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json_writer.hpp"

namespace vt::snapshot {

// CFBundleDisplayName, else CFBundleName, else CFBundleIdentifier, each only when a
// non-empty string; else "App".
std::string app_display_name(const nlohmann::json& record);

// The app list of the snapshot's inventory, written as JSON text: for each record with a
// string CFBundleIdentifier {bundleId, deletable, name, offloaded, onHomeScreen, type},
// sorted by lower-cased name (equal names in inventory order). The snapshot must have an
// inventory (else CONFLICT "This snapshot has no app inventory") and an intact icon
// state; the readers' errors pass through unchanged.
base::Result<base::JsonText> list_snapshot_apps(std::string_view snapshot_dir);

}  // namespace vt::snapshot
