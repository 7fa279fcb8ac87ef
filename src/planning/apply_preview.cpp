/*
 * Plans an arrangement edit without writing anything: the snapshot's lists go through the
 * arrangement engine, the layouts before and after are digested, and the results are bundled into
 * a plan. Each step returns its error at once, so the order of the steps decides which error the
 * caller sees. The installed check comes last because it needs the engine's target.
 */
#include "planning/apply_preview.hpp"

#include "layout/arrangement.hpp"
#include "layout/fingerprint.hpp"
#include "planning/target_checks.hpp"
#include "snapshot/readers.hpp"

namespace vt::planning {

using nlohmann::json;

base::Result<std::string> snapshot_device_ref(const json& meta) {
  const auto ref = meta.find("deviceRef");
  if (ref == meta.end() || !ref->is_string()) {
    return base::fail(base::ErrorCode::SnapshotFailed, "The snapshot has no device reference");
  }
  return ref->get<std::string>();
}

namespace {

// The commit's refusal of an app that would leave the Home Screen without being installed,
// made here already on the snapshot's own inventory, so that the review offers only what
// the commit can accept. A snapshot without an inventory cannot tell, and passes.
base::Status check_apps_installed(const snapshot::SnapshotLayout& snapshot,
                                  const layout::IconState& target) {
  // The result has two layers: an error when reading fails, which refuses the plan, and an empty
  // value when the snapshot holds no inventory, which does not.
  auto inventory = snapshot::read_snapshot_inventory(snapshot);
  if (!inventory) return base::fail(std::move(inventory.error()));
  if (!*inventory) return base::ok();
  auto checked = check_leaving_apps_installed(snapshot.lists, target, *inventory);
  if (!checked) {
    return base::fail(base::make_error_owned(checked.error().code,
                                             checked.error().message + "; nothing was written"));
  }
  return base::ok();
}

}  // namespace

base::Result<ApplyPlan> plan_apply(std::string_view snapshot_dir, json arrangement) {
  auto snapshot = snapshot::load_snapshot_layout(snapshot_dir);
  if (!snapshot) return base::fail(std::move(snapshot.error()));
  const auto stored_metrics = snapshot->meta.find("metrics");
  // Missing metrics become a JSON null; a value of another type is passed on as it stands.
  json metrics = stored_metrics != snapshot->meta.end() ? *stored_metrics : json();
  auto arranged = layout::arrange_layout(snapshot->lists, arrangement, metrics);
  if (!arranged) return base::fail(std::move(arranged.error()));
  std::string baseline = layout::layout_digest_of_lists(snapshot->lists);
  std::string target = layout::layout_digest_of_lists(arranged->target);
  auto device_ref = snapshot_device_ref(snapshot->meta);
  if (!device_ref) return base::fail(std::move(device_ref.error()));
  if (auto installed = check_apps_installed(*snapshot, arranged->target); !installed) {
    return base::fail(std::move(installed.error()));
  }
  // Compared before the return, which moves both digests into the plan.
  const bool unchanged = baseline == target;
  return ApplyPlan{Plan{std::move(*device_ref), std::string(snapshot_dir), std::move(baseline),
                        std::move(target), ArrangementPart{std::move(arrangement), std::move(metrics)}},
                   std::move(arranged->report), unchanged};
}

}  // namespace vt::planning
