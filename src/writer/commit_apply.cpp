#include "writer/commit_apply.hpp"

#include "layout/arrangement.hpp"
#include "layout/fingerprint.hpp"
#include "planning/item_walk.hpp"
#include "planning/restore_preview.hpp"
#include "planning/restore_target.hpp"
#include "planning/target_checks.hpp"
#include "plist/to_json.hpp"
#include "snapshot/readers.hpp"
#include "writer/commit_session.hpp"
#include "writer/send_and_verify.hpp"

namespace vt::writer {
namespace {

using nlohmann::json;

// The commit's refusal of a report it must not write: blocked changes whatever the owner
// says, untested ones without the owner's acknowledgement.
base::Status check_report(Journal& journal, const layout::ArrangementReport& report,
                          bool acknowledged) {
  if (report.is_blocked()) {
    return base::fail(fail_before_write(journal, base::ErrorCode::Unsupported, "blocked changes",
                                        "Plan contains unsupported changes; nothing was written"));
  }
  if (report.needs_acknowledgement() && !acknowledged) {
    return base::fail(
        fail_before_write(journal, base::ErrorCode::AuthRequired, "experimental not acknowledged",
                          "Untested changes need explicit acknowledgement; nothing was written"));
  }
  return base::ok();
}

// The arrangement applied again to the fresh layout. The engine's own errors pass
// through unjournalled; the journal then ends with "validating".
base::Result<layout::IconState> arrangement_target(Journal& journal,
                                                   const planning::ArrangementPart& part,
                                                   const layout::IconState& current,
                                                   bool acknowledged) {
  auto arranged = layout::arrange_layout(current, part.arrangement, part.metrics);
  if (!arranged) return base::fail(std::move(arranged.error()));
  if (auto checked = check_report(journal, arranged->report, acknowledged); !checked)
    return base::fail(std::move(checked.error()));
  return std::move(arranged->target);
}

// The restore rebuilt from the stored choices on the fresh layout; the errors of the
// saved snapshot, the builder and the item check pass through unjournalled, the last two
// in the restore's own codes as the preview gives them.
base::Result<layout::IconState> restore_target(Journal& journal, const planning::RestorePart& part,
                                               const layout::IconState& current,
                                               bool acknowledged) {
  const planning::RestoreChoices& choices = part.choices;
  if (auto checked = check_report(journal, planning::restore_report(choices), acknowledged);
      !checked) {
    return base::fail(std::move(checked.error()));
  }
  auto saved = snapshot::load_snapshot_layout(part.source_snapshot);
  if (!saved) return base::fail(std::move(saved.error()));
  planning::RestoreWalk walk(saved->lists, current);
  auto target = planning::build_restore_target(walk, choices, part.grid);
  if (!target) return base::fail(planning::map_restore_conflict(std::move(target.error())));
  if (auto pure = planning::validate_pure_rearrangement(walk, *target, choices.to_library,
                                                        choices.returned);
      !pure) {
    return base::fail(planning::map_restore_conflict(std::move(pure.error())));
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

}  // namespace

base::Result<json> commit_apply_plan(ApplyRequest request, const JournalFileWriter& write_journal) {
  const planning::Plan& plan = request.plan.plan;
  if (std::holds_alternative<planning::UninstallPart>(plan.part))
    return base::fail(base::ErrorCode::Host, "Wrong plan kind");
  auto session = open_commit_session(request.plan, request.consent, write_journal);
  if (!session) return base::fail(std::move(session.error()));
  Journal& journal = session->journal;
  const snapshot::CaptureResult& pre = session->pre;

  if (layout::layout_digest_of_lists(pre.layout) != plan.baseline_fingerprint) {
    return base::fail(fail_before_write(journal, base::ErrorCode::Conflict, "phone layout changed",
                                        "Phone layout changed since the plan was made; nothing "
                                        "was written"));
  }
  const auto* arrangement = std::get_if<planning::ArrangementPart>(&plan.part);
  auto target = arrangement != nullptr
                    ? arrangement_target(journal, *arrangement, pre.layout, request.acknowledged)
                    : restore_target(journal, std::get<planning::RestorePart>(plan.part),
                                     pre.layout, request.acknowledged);
  if (!target) return base::fail(std::move(target.error()));
  if (layout::layout_digest_of_lists(*target) != plan.target_fingerprint) {
    return base::fail(fail_before_write(journal, base::ErrorCode::Conflict, "target mismatch",
                                        "Computed target differs from the approved plan; nothing "
                                        "was written"));
  }

  // The check reads the inventory as JSON, as it reads one saved in a snapshot.
  const std::optional<nlohmann::json> inventory =
      pre.inventory ? std::optional(plist::plist_to_json(*pre.inventory)) : std::nullopt;
  auto app_library = app_library_list(plan, pre.layout, *target, inventory);
  if (!app_library) {
    return base::fail(fail_before_write(journal, app_library.error().code, "app library list",
                                        app_library.error().message + "; nothing was written"));
  }
  if (*app_library) {
    if (auto logged = append_journal_event(journal, "appLibraryListBuilt",
                                           {{"appLibraryCount", (*app_library)->size()}});
        !logged) {
      return base::fail(std::move(logged.error()));
    }
  }
  if (auto logged =
          append_journal_event(journal, "writing", {{"form", *app_library ? "dict" : "list"}});
      !logged) {
    return base::fail(std::move(logged.error()));
  }

  const LayoutWrite write{request.plan.udid, std::move(*target), std::move(*app_library),
                          plan.baseline_fingerprint, plan.target_fingerprint};
  return send_and_verify(journal, write);
}

}  // namespace vt::writer
