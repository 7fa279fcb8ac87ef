// The second half of an uninstall commit: the phone's app list read again decides what
// became of every app that was asked for, whatever the requests answered. Nothing here
// fails the commit: an app whose fate cannot be read is reported as "unknown".
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "planning/plan_store.hpp"
#include "plist/value.hpp"
#include "writer/journal.hpp"

namespace vt::writer {

// Bundle id (byte order) -> a copy of the app's record.
using InstalledApps = std::map<std::string, nlohmann::json>;

// Every record of the inventory's "apps" list that has an identifier, as JSON; of two
// with the same one, the later. No inventory, or no list under "apps": empty.
InstalledApps installed_apps_by_id(const std::optional<plist::Value>& inventory);

// Bundle id -> what the request phase decided for the app: {"status"} with "message"
// (refused), "error" (unknown) or "reason" (notAttempted).
using UninstallEntries = std::map<std::string, nlohmann::json>;

// Reads the app list again and settles each plan app's final status and the outcome,
// takes the "postuninstall" snapshot and journals "verifying", the outcome and, when the
// list could not be read, "outcomeUnknown", all best effort. A list that is empty, or
// that lacks every app of `before` (the apps before the requests) that was not asked
// for, counts as not read (INCOMPLETE_READ). Answers {"apps" (plan order), "journal",
// "outcome", "postSnapshot"}. The caller holds the busy lock.
nlohmann::json verify_uninstall(Journal& journal, const std::vector<planning::UninstallApp>& apps,
                                const InstalledApps& before, const UninstallEntries& entries,
                                std::string_view udid);

}  // namespace vt::writer
