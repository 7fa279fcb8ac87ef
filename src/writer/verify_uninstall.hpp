// The second half of an uninstall commit: the phone's app list read again decides what
// became of every app that was asked for, whatever the requests answered. Nothing here
// fails the commit: an app whose fate cannot be read is reported as "unknown".
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "planning/plan_store.hpp"
#include "plist/value.hpp"
#include "writer/journal.hpp"

namespace vt::writer {

// Bundle id (byte order) -> a copy of the app's record.
using InstalledApps = std::map<std::string, nlohmann::json>;

// Every record of the inventory's "apps" list that has an identifier, as JSON; of two
// with the same one, the later. No inventory, or no list under "apps": empty.
InstalledApps installed_apps_by_id(const std::optional<plist::Value>& inventory);

// What became of an app of an uninstall plan: first what the request phase decided, then,
// for an app a request was sent for, what the app list read after the requests shows.
enum class UninstallStatus : std::uint8_t {
  NotInstalled,    // not on the phone before the requests, so not asked for
  NotEligible,     // not a user app, so not asked for
  NotAttempted,    // not asked for after an earlier request ended unknown
  Requested,       // the service reported the request complete
  Refused,         // the service refused the request
  Unknown,         // the request's outcome, or once settled the app's fate, is not known
  Deleted,         // missing from the app list read after the requests
  StillInstalled,  // still in that list
};

// Written in replies and the journal as {"status"} with "message", "error" and "reason"
// when they are set.
struct UninstallEntry {
  UninstallStatus status = UninstallStatus::NotAttempted;
  std::optional<std::string> message = {};     // the service's refusal
  std::optional<base::ErrorCode> error = {};   // the code of the request that ended unknown
  std::optional<base::ErrorCode> reason = {};  // not attempted: the code of the first unknown one

  // A request was sent for the app, so only the app list can say what became of it.
  bool was_requested() const;
};

// Bundle id -> what the request phase decided for the app; every plan app has one.
using UninstallEntries = std::map<std::string, UninstallEntry>;

// Reads the app list again and settles each plan app's final status and the outcome,
// takes the "postuninstall" snapshot and journals "verifying", the outcome and, when the
// list could not be read, "outcomeUnknown", all best effort. A list that is empty, or
// that lacks any app of `before` (the apps before the requests) that was not asked for,
// counts as not read (INCOMPLETE_READ), as does one shorter than its own Total. Answers {"apps"
// (plan order), "journal", "outcome", "postSnapshot"}. The caller holds the busy lock.
nlohmann::json verify_uninstall(Journal& journal, const std::vector<planning::UninstallApp>& apps,
                                const InstalledApps& before, const UninstallEntries& entries,
                                std::string_view udid);

}  // namespace vt::writer
