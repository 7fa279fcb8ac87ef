#include "writer/commit_uninstall.hpp"

#include <optional>

#include "device/busy_lock.hpp"
#include "device/installation_proxy.hpp"
#include "planning/uninstall_preview.hpp"
#include "snapshot/capture.hpp"
#include "store/device_ref.hpp"
#include "writer/verify_uninstall.hpp"

namespace vt::writer {
namespace {

using nlohmann::json;

// The entry of an app that is not asked for, or nothing when it may be deleted.
std::optional<json> ineligible(const InstalledApps& installed, const std::string& bundle_id) {
  const auto found = installed.find(bundle_id);
  if (found == installed.end()) return json{{"status", "notInstalled"}};
  if (!planning::is_user_app(found->second)) return json{{"status", "notEligible"}};
  return std::nullopt;
}

json entry_of(const device::UninstallAttempt& attempt) {
  if (std::holds_alternative<device::UninstallRequested>(attempt)) return {{"status", "requested"}};
  if (const auto* refused = std::get_if<device::UninstallRefused>(&attempt))
    return {{"message", refused->message}, {"status", "refused"}};
  return {{"error", std::get<base::AppError>(attempt).code}, {"status", "unknown"}};
}

// Asks for each eligible app in plan order until one ends unknown; the apps after it
// are not attempted.
UninstallEntries request_uninstalls(Journal& journal,
                                    const std::vector<planning::UninstallApp>& apps,
                                    const InstalledApps& installed, std::string_view udid) {
  UninstallEntries entries;
  std::vector<std::string_view> queue;
  for (const planning::UninstallApp& app : apps) {
    if (auto entry = ineligible(installed, app.bundle_id)) {
      entries.insert_or_assign(app.bundle_id, std::move(*entry));
    } else {
      queue.push_back(app.bundle_id);
    }
  }
  std::optional<json> stopped_by;  // the code of the first unknown result
  for (std::string_view bundle_id : queue) {
    json entry;
    if (stopped_by) {
      entry = {{"reason", *stopped_by}, {"status", "notAttempted"}};
    } else {
      append_journal_event_best_effort(journal, "uninstalling", {{"bundleId", bundle_id}});
      entry = entry_of(device::uninstall_app(udid, bundle_id));
      if (entry["status"] == "unknown") stopped_by = entry["error"];
    }
    entries.insert_or_assign(std::string(bundle_id), std::move(entry));
  }
  return entries;
}

}  // namespace

base::Result<json> commit_uninstall_plan(CommitRequest request,
                                         const JournalFileWriter& write_journal) {
  const auto lock = device::acquire_device_lock();
  if (!lock) return base::fail(std::move(lock.error()));
  const planning::Plan& plan = request.plan.plan;
  const auto* part = std::get_if<planning::UninstallPart>(&plan.part);
  if (part == nullptr) return base::fail(base::ErrorCode::Host, "Wrong plan kind");
  const std::string& udid = request.plan.udid;
  if (store::make_device_ref(udid) != plan.device_ref)
    return base::fail(base::ErrorCode::Conflict, "Plan was made for a different device");

  auto journal = open_journal(plan.device_ref, "uninstall", request.consent, write_journal);
  if (!journal) return base::fail(std::move(journal.error()));
  auto pre = snapshot::capture_snapshot(udid, "preuninstall", snapshot::AppInventory::Read);
  if (!pre) return base::fail(std::move(pre.error()));
  if (auto logged = append_journal_event(
          *journal, "validating",
          {{"fromSnapshot", plan.baseline_snapshot}, {"preSnapshot", pre->snapshot_dir}});
      !logged) {
    return base::fail(std::move(logged.error()));
  }

  const InstalledApps installed = installed_apps_by_id(pre->inventory);
  const UninstallEntries entries = request_uninstalls(*journal, part->apps, installed, udid);
  return verify_uninstall(*journal, part->apps, installed, entries, udid);
}

}  // namespace vt::writer
