#include "writer/commit_apply.hpp"

#include "device/busy_lock.hpp"
#include "layout/arrangement.hpp"
#include "layout/fingerprint.hpp"
#include "planning/restore_target.hpp"
#include "planning/target_checks.hpp"
#include "plist/to_json.hpp"
#include "snapshot/capture.hpp"
#include "snapshot/readers.hpp"
#include "store/device_ref.hpp"
#include "writer/send_and_verify.hpp"

namespace vt::writer {
namespace {

using nlohmann::json;

constexpr std::string_view kNotAcknowledged =
    "Untested changes need explicit acknowledgement; nothing was written";

bool non_empty_list(const json& report, std::string_view key) {
  const auto found = report.find(key);
  return found != report.end() && found->is_array() && !found->empty();
}

// The arrangement applied again to the fresh layout. The engine's own errors pass
// through unjournalled; the journal then ends with "validating".
base::Result<layout::IconState> arrangement_target(Journal& journal,
                                                   const planning::ArrangementPart& part,
                                                   const layout::IconState& current,
                                                   bool acknowledged) {
  auto arranged = layout::arrange_layout(current, part.arrangement, part.metrics);
  if (!arranged) return base::fail(std::move(arranged.error()));
  if (non_empty_list(arranged->report, "blocked") ||
      non_empty_list(arranged->report, "unvalidated")) {
    return base::fail(fail_before_write(journal, base::ErrorCode::Unsupported, "blocked changes",
                                        "Plan contains unsupported changes; nothing was written"));
  }
  if (non_empty_list(arranged->report, "experimental") && !acknowledged) {
    return base::fail(fail_before_write(journal, base::ErrorCode::AuthRequired,
                                        "experimental not acknowledged", kNotAcknowledged));
  }
  return std::move(arranged->target);
}

// The restore rebuilt from the stored choices on the fresh layout; the errors of the
// saved snapshot, the builder and the item check pass through unjournalled.
base::Result<layout::IconState> restore_target(Journal& journal, const planning::RestorePart& part,
                                               const layout::IconState& current,
                                               bool acknowledged) {
  const planning::RestoreChoices& choices = part.choices;
  const bool untested =
      !choices.added.empty() || !choices.to_library.empty() || !choices.replaced.empty();
  if (untested && !acknowledged) {
    return base::fail(fail_before_write(journal, base::ErrorCode::AuthRequired,
                                        "experimental not acknowledged", kNotAcknowledged));
  }
  auto saved = snapshot::load_snapshot_layout(part.source_snapshot);
  if (!saved) return base::fail(std::move(saved.error()));
  auto target = planning::build_restore_target(saved->lists, current, choices, part.grid);
  if (!target) return base::fail(std::move(target.error()));
  if (auto pure = planning::validate_pure_rearrangement(current, *target, choices.to_library,
                                                        choices.returned);
      !pure) {
    return base::fail(std::move(pure.error()));
  }
  return std::move(*target);
}

// The App Library list to send, once every app that leaves the Home Screen, or that a
// restore brings back to it, is installed on the phone now.
base::Result<std::optional<std::vector<std::string>>> app_library_list(
    const planning::Plan& plan, const layout::IconState& current, const layout::IconState& target,
    const std::optional<json>& inventory) {
  if (const auto* restore = std::get_if<planning::RestorePart>(&plan.part)) {
    if (auto returning =
            planning::check_returning_apps_installed(target, restore->choices.returned, inventory);
        !returning) {
      return base::fail(std::move(returning.error()));
    }
  }
  return planning::check_leaving_apps_installed(current, target, inventory);
}

std::string_view journal_kind(planning::PlanKind kind) {
  return kind == planning::PlanKind::Restore ? "restore" : "arrangement";
}

}  // namespace

base::AppError fail_before_write(Journal& journal, base::ErrorCode code, std::string_view reason,
                                 std::string_view message) {
  append_journal_event_best_effort(journal, "failedBeforeWrite", {{"reason", reason}});
  return base::make_error(code, message);
}

base::Result<json> commit_apply_plan(CommitRequest request,
                                     const JournalFileWriter& write_journal) {
  const auto lock = device::acquire_device_lock();
  if (!lock) return base::fail(std::move(lock.error()));
  const planning::Plan& plan = request.plan.plan;
  const std::string& udid = request.plan.udid;
  if (store::make_device_ref(udid) != plan.device_ref)
    return base::fail(base::ErrorCode::Conflict, "Plan was made for a different device");
  const planning::PlanKind kind = planning::plan_kind(plan);
  if (kind == planning::PlanKind::Uninstall || kind != request.plan.kind)
    return base::fail(base::ErrorCode::Host, "Wrong plan kind");

  auto journal = open_journal(plan.device_ref, journal_kind(kind), request.consent, write_journal);
  if (!journal) return base::fail(std::move(journal.error()));
  auto pre = snapshot::capture_snapshot(udid, "preapply", snapshot::AppInventory::Read);
  if (!pre) return base::fail(std::move(pre.error()));
  if (auto logged = append_journal_event(
          *journal, "validating",
          {{"fromSnapshot", plan.baseline_snapshot}, {"preSnapshot", pre->snapshot_dir}});
      !logged) {
    return base::fail(std::move(logged.error()));
  }

  if (layout::layout_digest_of_lists(pre->layout) != plan.baseline_fingerprint) {
    return base::fail(fail_before_write(*journal, base::ErrorCode::Conflict, "phone layout changed",
                                        "Phone layout changed since the plan was made; nothing "
                                        "was written"));
  }
  auto target = kind == planning::PlanKind::Arrangement
                    ? arrangement_target(*journal, std::get<planning::ArrangementPart>(plan.part),
                                         pre->layout, request.acknowledged)
                    : restore_target(*journal, std::get<planning::RestorePart>(plan.part),
                                     pre->layout, request.acknowledged);
  if (!target) return base::fail(std::move(target.error()));
  if (layout::layout_digest_of_lists(*target) != plan.target_fingerprint) {
    return base::fail(fail_before_write(*journal, base::ErrorCode::Conflict, "target mismatch",
                                        "Computed target differs from the approved plan; nothing "
                                        "was written"));
  }

  // The check reads the inventory as JSON, as it reads one saved in a snapshot.
  const std::optional<nlohmann::json> inventory =
      pre->inventory ? std::optional(plist::plist_to_json(*pre->inventory)) : std::nullopt;
  auto app_library = app_library_list(plan, pre->layout, *target, inventory);
  if (!app_library) {
    return base::fail(fail_before_write(*journal, app_library.error().code, "app library list",
                                        app_library.error().message + "; nothing was written"));
  }
  if (*app_library) {
    if (auto logged = append_journal_event(*journal, "appLibraryListBuilt",
                                           {{"appLibraryCount", (*app_library)->size()}});
        !logged) {
      return base::fail(std::move(logged.error()));
    }
  }
  if (auto logged =
          append_journal_event(*journal, "writing", {{"form", *app_library ? "dict" : "list"}});
      !logged) {
    return base::fail(std::move(logged.error()));
  }

  const LayoutWrite write{udid, std::move(*target), std::move(*app_library),
                          plan.baseline_fingerprint, plan.target_fingerprint};
  return send_and_verify(*journal, write);
}

}  // namespace vt::writer
