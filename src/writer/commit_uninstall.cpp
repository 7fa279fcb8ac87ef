/*
 * Turns an uninstall plan into one request at a time and leaves the verdict to verify_uninstall.
 * The inventory captured by open_commit_session decides which apps may be asked for, and each app
 * of the plan gets an entry that says what became of its request. Those entries, the plan's apps
 * and that same inventory then go to verify_uninstall, all while the session still holds the lock.
 */
#include "writer/commit_uninstall.hpp"

#include <optional>

#include "device/installation_proxy.hpp"
#include "planning/target_checks.hpp"
#include "planning/uninstall_preview.hpp"
#include "plist/to_json.hpp"
#include "writer/commit_session.hpp"
#include "writer/verify_uninstall.hpp"

namespace vt::writer {
namespace {

using nlohmann::json;

// The entry of an app that is not asked for, or nothing when it may be deleted.
std::optional<UninstallEntry> ineligible(const InstalledApps& installed,
                                         const std::string& bundle_id) {
  const auto found = installed.find(bundle_id);
  if (found == installed.end()) return UninstallEntry{.status = UninstallStatus::NotInstalled};
  if (!planning::is_user_app(found->second))
    return UninstallEntry{.status = UninstallStatus::NotEligible};
  return std::nullopt;
}

UninstallEntry entry_of(const device::UninstallAttempt& attempt) {
  if (std::holds_alternative<device::UninstallRequested>(attempt))
    return {.status = UninstallStatus::Requested};
  if (const auto* refused = std::get_if<device::UninstallRefused>(&attempt))
    return {.status = UninstallStatus::Refused, .message = refused->message};
  return {.status = UninstallStatus::Unknown, .error = std::get<base::AppError>(attempt).code};
}

// Asks for each eligible app in plan order until one ends unknown; the apps after it
// are not attempted.
UninstallEntries request_uninstalls(Journal& journal,
                                    const std::vector<planning::UninstallApp>& apps,
                                    const InstalledApps& installed, std::string_view udid) {
  UninstallEntries entries;
  std::vector<std::string_view> queue;
  // Ineligible apps are settled before any request, so a later unknown result cannot turn them
  // into NotAttempted. The queue keeps the plan's order and views the ids inside `apps`, which
  // must outlive it.
  for (const planning::UninstallApp& app : apps) {
    if (auto entry = ineligible(installed, app.bundle_id)) {
      entries.insert_or_assign(app.bundle_id, std::move(*entry));
    } else {
      queue.push_back(app.bundle_id);
    }
  }
  std::optional<base::ErrorCode> stopped_by;  // the code of the first unknown result
  for (std::string_view bundle_id : queue) {
    UninstallEntry entry;
    if (stopped_by) {
      entry = {.status = UninstallStatus::NotAttempted, .reason = stopped_by};
    } else {
      append_journal_event_best_effort(journal, "uninstalling", {{"bundleId", bundle_id}});
      // Refused is a definite answer and the loop goes on to the next app; only Unknown sets
      // `stopped_by`, and its code becomes the reason of each app left in the queue.
      entry = entry_of(device::uninstall_app(udid, bundle_id));
      if (entry.status == UninstallStatus::Unknown) stopped_by = entry.error;
    }
    entries.insert_or_assign(std::string(bundle_id), std::move(entry));
  }
  return entries;
}

}  // namespace

base::Result<json> commit_uninstall_plan(UninstallRequest request,
                                         const JournalFileWriter& write_journal) {
  // Checked before the lock is taken, so a plan of another kind ends without a journal or a read
  // of the phone.
  const auto* part = std::get_if<planning::UninstallPart>(&request.plan.plan.part);
  if (part == nullptr) return base::fail(base::ErrorCode::Host, "Wrong plan kind");
  auto session = open_commit_session(request.plan, request.consent, write_journal);
  if (!session) return base::fail(std::move(session.error()));

  const std::string& udid = request.plan.udid;
  const snapshot::CaptureResult& pre = session->pre;
  const planning::IdentitySet installed_ids = planning::installed_app_ids(
      pre.inventory ? plist::plist_to_json(*pre.inventory) : nlohmann::json());
  // An app missing from a broken list would look like NotInstalled, so the list must pass this
  // check before eligibility is judged by it. A missing inventory goes in as null JSON.
  if (auto read = planning::check_installed_apps_read(pre.layout, installed_ids); !read) {
    return base::fail(fail_before_write(session->journal, read.error().code,
                                        "installed apps unread",
                                        read.error().message + "; nothing was deleted"));
  }
  const InstalledApps installed = installed_apps_by_id(pre.inventory);
  const UninstallEntries entries =
      request_uninstalls(session->journal, part->apps, installed, udid);
  return verify_uninstall(session->journal, part->apps, installed, entries, udid);
}

}  // namespace vt::writer
