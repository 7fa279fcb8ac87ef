// The last checks between a restore target and the phone: the target holds exactly the
// phone's items, apart from those the restore may put back or leave in the App Library,
// and every app that would leave or come back to the Home Screen is installed. The
// leaving check also gives the App Library list that goes with the written layout.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "planning/item_walk.hpp"
#include "planning/restore_choices.hpp"
#include "plist/value.hpp"

namespace vt::planning {

// Refuses with CONFLICT unless the target is the Dock and pages, every container a
// list, and its leaf items are the current ones by identity count, where identities in
// `may_leave` may be missing from the target (all their items) and identities in
// `may_add` may occur in the target more often than now, never less often.
base::Status validate_pure_rearrangement(std::span<const plist::Value> current,
                                         std::span<const plist::Value> target,
                                         const IdentitySet& may_leave, const IdentitySet& may_add);
// The same with the current layout as the walk's phone layout.
base::Status validate_pure_rearrangement(RestoreWalk& walk, std::span<const plist::Value> target,
                                         const IdentitySet& may_leave, const IdentitySet& may_add);

// The installed apps of an app inventory: the CFBundleIdentifier of every record of its
// "apps" list that is an object with a non-empty identifier and an ApplicationType that
// is absent, null, "User" or "System".
IdentitySet installed_app_ids(const nlohmann::json& inventory);

// The same set, taken from a snapshot's inventory as it is parsed, without its tree:
// none when the snapshot has no inventory; the inventory reader's errors unchanged.
base::Result<std::optional<IdentitySet>> read_installed_app_ids(std::string_view snapshot_dir);

// Fails with INCOMPLETE_READ "Could not read the installed apps" unless `installed` can
// be believed of the phone whose layout is `current`: it holds an app, and one of the
// apps the layout shows when it shows any. A read that broke off answers an empty or an
// unrelated list, and planning on it would take apps still on the phone for gone.
base::Status check_installed_apps_read(std::span<const plist::Value> current,
                                       const IdentitySet& installed);

// Refuses with APP_NOT_INSTALLED when an app of `current` that `target` lacks is not
// installed, and fails as check_installed_apps_read does when an app leaves or an
// inventory was given. Otherwise the App Library list: the installed apps that no element
// of the target holds by bundleIdentifier or displayIdentifier, whatever its kind, in
// byte order, or none when there are none (also when no app leaves and there is no
// inventory).
base::Result<std::optional<std::vector<std::string>>> check_leaving_apps_installed(
    std::span<const plist::Value> current, std::span<const plist::Value> target,
    const std::optional<nlohmann::json>& inventory);

// Refuses with RESTORE_REFUSED "An app returning to the Home Screen is not installed" when an
// app of the target whose identity is in `returned` is not installed by the inventory
// (none: nothing is installed). Shortcuts that come back need no app.
base::Status check_returning_apps_installed(std::span<const plist::Value> target,
                                            const IdentitySet& returned,
                                            const std::optional<nlohmann::json>& inventory);

}  // namespace vt::planning
