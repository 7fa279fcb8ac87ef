#include "writer/verify_uninstall.hpp"

#include <algorithm>

#include "device/discovery.hpp"
#include "device/installation_proxy.hpp"
#include "plist/to_json.hpp"
#include "snapshot/capture.hpp"

namespace vt::writer {
namespace {

using nlohmann::json;

// A request was sent for the app, so only the app list can say what became of it.
bool was_requested(const json& entry) {
  const auto status = entry.find("status");
  return status != entry.end() &&
         (*status == "requested" || *status == "refused" || *status == "unknown");
}

// Whether a re-read can be believed: a phone always lists apps, and the apps that were
// installed and not asked for are still there. An empty list, or one that holds none of
// those apps, is a read that broke off, not proof that the asked ones are gone.
bool plausible_reread(const InstalledApps& after, const InstalledApps& before,
                      const UninstallEntries& entries) {
  if (after.empty()) return false;
  bool any_untouched = false;
  for (const auto& [id, record] : before) {
    const auto entry = entries.find(id);
    if (entry != entries.end() && was_requested(entry->second)) continue;
    if (after.contains(id)) return true;
    any_untouched = true;
  }
  return !any_untouched;
}

// The phone's apps after the requests, or the code of the step that could not read them.
std::expected<InstalledApps, json> read_installed_apps(std::string_view udid,
                                                       const InstalledApps& before,
                                                       const UninstallEntries& entries) {
  auto endpoint = device::find_usb_device(udid);
  if (!endpoint) return base::fail(json(endpoint.error().code));
  auto listed = device::list_installed_apps(*endpoint);
  if (!listed) return base::fail(json(listed.error().code));
  InstalledApps after = installed_apps_by_id(std::move(*listed));
  if (!plausible_reread(after, before, entries))
    return base::fail(json(base::ErrorCode::IncompleteRead));
  return after;
}

std::string_view outcome_of(const json& apps) {
  const auto has = [&](std::string_view status) {
    return std::ranges::any_of(apps, [&](const json& app) { return app["status"] == status; });
  };
  if (has("unknown")) return "outcomeUnknown";
  const bool all_gone = std::ranges::all_of(apps, [](const json& app) {
    return app["status"] == "deleted" || app["status"] == "notInstalled";
  });
  return all_gone ? "verified" : "partial";
}

}  // namespace

InstalledApps installed_apps_by_id(const std::optional<plist::Value>& inventory) {
  InstalledApps out;
  const plist::Value* apps = inventory ? inventory->find("apps") : nullptr;
  if (apps == nullptr || !apps->is_array()) return out;
  for (const plist::Value& record : *apps->as_array()) {
    const plist::Value* id = record.find("CFBundleIdentifier");
    if (id != nullptr && id->is_string())
      out.insert_or_assign(*id->as_string(), plist::plist_to_json(record));
  }
  return out;
}

json verify_uninstall(Journal& journal, const std::vector<planning::UninstallApp>& apps,
                      const InstalledApps& before, const UninstallEntries& entries,
                      std::string_view udid) {
  append_journal_event_best_effort(journal, "verifying", {{"requested", json(entries)}});
  const auto after = read_installed_apps(udid, before, entries);
  if (!after)
    append_journal_event_best_effort(journal, "outcomeUnknown", {{"error", after.error()}});

  json results = json::array();
  for (const planning::UninstallApp& app : apps) {
    const auto found = entries.find(app.bundle_id);
    json entry = found != entries.end() ? found->second : json::object();
    if (was_requested(entry)) {
      entry["status"] = !after                           ? "unknown"
                        : after->contains(app.bundle_id) ? "stillInstalled"
                                                         : "deleted";
    }
    entry["bundleId"] = app.bundle_id;
    entry["name"] = app.name;
    results.push_back(std::move(entry));
  }
  const std::string_view outcome = outcome_of(results);

  auto post = snapshot::capture_snapshot(udid, "postuninstall", snapshot::AppInventory::Skip);
  const json post_snapshot = post ? json(post->snapshot_dir) : json(nullptr);
  append_journal_event_best_effort(journal, outcome,
                                   {{"apps", results}, {"postSnapshot", post_snapshot}});
  return {{"apps", std::move(results)},
          {"journal", journal_path_text(journal)},
          {"outcome", outcome},
          {"postSnapshot", post_snapshot}};
}

}  // namespace vt::writer
