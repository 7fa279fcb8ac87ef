/*
 * Settles an uninstall by reading the app list again and comparing it with the apps known before
 * the requests. Apps that were asked for get their final status from that list, the others keep
 * the status they came with, and all of them together give one outcome. A list that fails or looks
 * cut short makes each asked app "unknown". The journal gets the entries before the re-read and
 * the settled results at the end.
 */
#include "writer/verify_uninstall.hpp"

#include <algorithm>

#include "device/discovery.hpp"
#include "device/installation_proxy.hpp"
#include "plist/to_json.hpp"
#include "snapshot/capture.hpp"

namespace vt::writer {
namespace {

using nlohmann::json;

// The status's text in replies and the journal.
std::string_view uninstall_status_text(UninstallStatus status) {
  // In UninstallStatus order.
  static constexpr std::string_view kTexts[] = {
      "notInstalled", "notEligible", "notAttempted", "requested",
      "refused",      "unknown",     "deleted",      "stillInstalled",
  };
  // The status is used as an index, so Requested, the fourth enumerator, gives the fourth text. A
  // new enumerator needs its text at the same place in the table.
  return kTexts[static_cast<std::size_t>(status)];
}

json entry_json(const UninstallEntry& entry) {
  json out = {{"status", uninstall_status_text(entry.status)}};
  if (entry.message) out["message"] = *entry.message;
  if (entry.error) out["error"] = *entry.error;
  if (entry.reason) out["reason"] = *entry.reason;
  return out;
}

// Whether a re-read is whole: a phone always lists apps, and every app that was installed
// and not asked for is still there. A list that lacks any of them broke off, and cannot
// prove that the asked ones are gone.
bool whole_reread(const InstalledApps& after, const InstalledApps& before,
                  const UninstallEntries& entries) {
  // Without this check an empty list would pass whenever every earlier app had been asked for, and
  // all of them would count as deleted.
  if (after.empty()) return false;
  return std::ranges::all_of(before, [&](const auto& installed) {
    const auto entry = entries.find(installed.first);
    // With a, b and c installed and only a asked for, a list of b and c is whole, but a list of b
    // alone is not, since c has no reason to be gone. Apps that are new in the list do not matter.
    const bool asked = entry != entries.end() && entry->second.was_requested();
    return asked || after.contains(installed.first);
  });
}

// The phone's apps after the requests, or the error of the step that could not read them.
base::Result<InstalledApps> read_installed_apps(std::string_view udid, const InstalledApps& before,
                                                const UninstallEntries& entries) {
  // The phone is looked up again by its udid, so one that was unplugged in the meantime gives an
  // error here and not an empty list.
  auto endpoint = device::find_usb_device(udid);
  if (!endpoint) return base::fail(std::move(endpoint.error()));
  auto listed = device::list_installed_apps(*endpoint);
  if (!listed) return base::fail(std::move(listed.error()));
  InstalledApps after = installed_apps_by_id(std::move(*listed));
  if (!whole_reread(after, before, entries)) {
    return base::fail(base::ErrorCode::IncompleteRead,
                      "The app list read after the requests is incomplete");
  }
  return after;
}

// Meant only for apps with a sent request. Even a refused one becomes Unknown when the list could
// not be read.
UninstallStatus settled_status(const base::Result<InstalledApps>& after,
                               const std::string& bundle_id) {
  if (!after) return UninstallStatus::Unknown;
  return after->contains(bundle_id) ? UninstallStatus::StillInstalled : UninstallStatus::Deleted;
}

// One Unknown outweighs everything else. Deleted with NotInstalled gives "verified", Deleted with
// NotEligible gives "partial", and an Unknown added to either gives "outcomeUnknown". With no
// statuses at all the result is "verified".
std::string_view outcome_of(const std::vector<UninstallStatus>& statuses) {
  if (std::ranges::find(statuses, UninstallStatus::Unknown) != statuses.end())
    return "outcomeUnknown";
  const bool all_gone = std::ranges::all_of(statuses, [](UninstallStatus status) {
    return status == UninstallStatus::Deleted || status == UninstallStatus::NotInstalled;
  });
  return all_gone ? "verified" : "partial";
}

json entries_json(const UninstallEntries& entries) {
  json out = json::object();
  for (const auto& [bundle_id, entry] : entries) out[bundle_id] = entry_json(entry);
  return out;
}

}  // namespace

InstalledApps installed_apps_by_id(const std::optional<plist::Value>& inventory) {
  InstalledApps out;
  const plist::Value* apps = inventory ? inventory->find("apps") : nullptr;
  if (apps == nullptr || !apps->is_array()) return out;
  for (const plist::Value& record : *apps->as_array()) {
    const plist::Value* id = record.find("CFBundleIdentifier");
    // Records without a text identifier are skipped one by one, so a single odd record does not
    // cost the rest of the list.
    if (id != nullptr && id->is_string())
      out.insert_or_assign(id->as_string()->str(), plist::plist_to_json(record));
  }
  return out;
}

// Refused and Unknown count too, because the request did go out in both cases and the app may be
// gone in spite of the answer.
bool UninstallEntry::was_requested() const {
  return status == UninstallStatus::Requested || status == UninstallStatus::Refused ||
         status == UninstallStatus::Unknown;
}

json verify_uninstall(Journal& journal, const std::vector<planning::UninstallApp>& apps,
                      const InstalledApps& before, const UninstallEntries& entries,
                      std::string_view udid) {
  // Written before the re-read, so the answers to the requests are on record whatever happens
  // next.
  append_journal_event_best_effort(journal, "verifying", {{"requested", entries_json(entries)}});
  const auto after = read_installed_apps(udid, before, entries);
  if (!after) {
    // The closing event does not carry the code of the failed read, so it gets an event of its own
    // here.
    append_journal_event_best_effort(journal, "outcomeUnknown", {{"error", after.error().code}});
  }

  std::vector<UninstallStatus> statuses;
  json results = json::array();
  // Goes by the plan's list and not by the map, which keeps the reply in plan order.
  for (const planning::UninstallApp& app : apps) {
    const auto found = entries.find(app.bundle_id);
    UninstallEntry entry = found != entries.end() ? found->second : UninstallEntry{};
    // Only the status is replaced. An app that was refused and is still listed becomes
    // "stillInstalled" and keeps the service's message.
    if (entry.was_requested()) entry.status = settled_status(after, app.bundle_id);
    statuses.push_back(entry.status);
    json result = entry_json(entry);
    result["bundleId"] = app.bundle_id;
    result["name"] = app.name;
    results.push_back(std::move(result));
  }
  const std::string_view outcome = outcome_of(statuses);

  // The snapshot comes after the outcome is settled and cannot alter it; a failed capture only
  // leaves "postSnapshot" null.
  auto post = snapshot::capture_snapshot(udid, "postuninstall", snapshot::AppInventory::Skip);
  const json post_snapshot = post ? json(post->snapshot_dir) : json(nullptr);
  // The results are copied into the journal event first, since the return below moves them away.
  append_journal_event_best_effort(journal, outcome,
                                   {{"apps", results}, {"postSnapshot", post_snapshot}});
  return {{"apps", std::move(results)},
          {"journal", journal_path_text(journal)},
          {"outcome", outcome},
          {"postSnapshot", post_snapshot}};
}

}  // namespace vt::writer
