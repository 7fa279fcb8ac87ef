/*
 * Builds the plans for applying a layout, restoring one and deleting apps, without committing any
 * of them. Each handler reads its arguments, asks the planning code for a plan, puts that plan
 * into the shared store env.state.plans together with the phone's udid, and answers with a token
 * and a preview. A failure at any step returns at once with that step's error, so no token goes
 * out for a plan that was not stored. The restore handler captures the phone first and plans
 * against that capture, while the other two plan from the snapshot named in the request.
 */
#include "app/plan_commands.hpp"

#include "app/app_state.hpp"
#include "layout/arrangement_report.hpp"
#include "planning/apply_preview.hpp"
#include "planning/restore_preview.hpp"
#include "planning/uninstall_preview.hpp"
#include "snapshot/capture.hpp"

namespace vt::app {

namespace {

using nlohmann::json;

// A plan whose target has the baseline's fingerprint is not kept, and its token is "".
base::Result<json> prepare_apply(CommandEnv& env, CommandArgs&& args) {
  // Both names are references into args and are read again after take("arrangement"), so that call
  // must leave the other arguments in place.
  const std::string& udid = args.string("udid");
  const std::string& snapshot_dir = args.string("snapshotDir");
  auto planned = planning::plan_apply(snapshot_dir, args.take("arrangement"));
  if (!planned) return base::fail(std::move(planned.error()));
  std::string token;
  if (!planned->unchanged) {
    // Only the plan is moved out of planned, because report and unchanged are still read for the
    // reply. The acknowledgement flag comes from the same report the page is shown, so the two
    // agree.
    auto stored = planning::store_prepared_plan(env.state.plans, std::move(planned->plan), udid,
                                                planned->report.needs_acknowledgement());
    if (!stored) return base::fail(std::move(stored.error()));
    token = std::move(*stored);
  }
  return json{{"baselineSnapshot", snapshot_dir},
              {"planToken", std::move(token)},
              {"report", layout::report_json(planned->report)},
              {"unchanged", planned->unchanged}};
}

// The phone is read afresh into a "prerestore" snapshot, the baseline of the plan, which
// stays on disk whatever follows. A preview without differences stores nothing.
base::Result<Answer> prepare_restore(CommandEnv& env, const CommandArgs& args) {
  const std::string& udid = args.string("udid");
  // Capturing comes before planning because the plan needs the new snapshot's folder: snapshotDir
  // is the target, the capture the starting point.
  auto capture = snapshot::capture_snapshot_locked(udid, "prerestore");
  if (!capture) return base::fail(std::move(capture.error()));
  auto planned = planning::plan_restore(args.string("snapshotDir"), capture->snapshot_dir);
  if (!planned) return base::fail(std::move(planned.error()));
  const layout::ArrangementReport report = planning::restore_report(*planned);
  std::string token;
  if (!planned->preview.empty()) {
    // The plan is passed without a move since restore_preview_json below still gets the whole of
    // planned.
    auto stored = planning::store_prepared_plan(env.state.plans, planned->plan, udid,
                                                report.needs_acknowledgement());
    if (!stored) return base::fail(std::move(stored.error()));
    token = std::move(*stored);
  }
  return Answer(planning::restore_preview_json(*planned, report, token));
}

// The plan carries no acknowledgement: its commit asks the owner's for every deletion.
base::Result<json> prepare_uninstall(CommandEnv& env, const CommandArgs& args) {
  const std::string& udid = args.string("udid");
  auto plan = planning::plan_uninstall(args.string("snapshotDir"), args.strings("bundleIds"));
  if (!plan) return base::fail(std::move(plan.error()));
  // Must run before the plan is moved into the store on the next line. std::get throws if the part
  // is of another kind, so this relies on plan_uninstall filling in an UninstallPart.
  json apps = planning::uninstall_apps_json(std::get<planning::UninstallPart>(plan->part).apps);
  auto token = planning::store_prepared_plan(env.state.plans, std::move(*plan), udid, false);
  if (!token) return base::fail(std::move(token.error()));
  return json{{"apps", std::move(apps)}, {"planToken", std::move(*token)}};
}

}  // namespace

void add_plan_commands(std::vector<Command>& table) {
  // The argument names must match the strings the handler looks up. The arrangement is declared
  // AnyValue, and the handler passes it to plan_apply without looking inside.
  table.push_back({"device_prepare_apply",
                   CommandMode::Task,
                   {{"udid", ArgType::String},
                    {"snapshotDir", ArgType::String},
                    {"arrangement", ArgType::AnyValue}},
                   prepare_apply,
                   Gate::Write});
  table.push_back({"device_prepare_restore",
                   CommandMode::Task,
                   {{"udid", ArgType::String}, {"snapshotDir", ArgType::String}},
                   prepare_restore,
                   Gate::Write});
  table.push_back({"device_prepare_uninstall",
                   CommandMode::Task,
                   {{"udid", ArgType::String},
                    {"snapshotDir", ArgType::String},
                    {"bundleIds", ArgType::StringArray}},
                   prepare_uninstall,
                   Gate::Write});
}

}  // namespace vt::app
