#include "app/commit_commands.hpp"

#include "app/app_state.hpp"
#include "planning/write_gate.hpp"
#include "writer/commit_apply.hpp"
#include "writer/commit_uninstall.hpp"

namespace vt::app {

namespace {

using nlohmann::json;

constexpr std::string_view kApprovedInReview =
    "Approved in the app's review dialog by the signed-in owner";

// The token is spent by the take, so every refusal after it needs a new preview.
base::Result<json> device_commit_apply(CommandEnv& env, const CommandArgs& args) {
  auto plan =
      planning::take_prepared_plan(env.state.plans, args.string("planToken"),
                                   {planning::PlanKind::Arrangement, planning::PlanKind::Restore});
  if (!plan) return base::fail(std::move(plan.error()));
  const bool acknowledge = args.boolean("acknowledgeExperimental");
  if (plan->needs_acknowledgement && !acknowledge) {
    return base::fail(base::ErrorCode::AuthRequired,
                      "Untested changes need your acknowledgement. Nothing was written.");
  }
  if (auto support =
          planning::require_write_support(env.state.account, env.state.compat, plan->udid);
      !support) {
    return base::fail(std::move(support.error()));
  }
  const bool acknowledged = plan->needs_acknowledgement && acknowledge;
  return writer::commit_apply_plan(
      {std::move(*plan), std::string(kApprovedInReview), acknowledged});
}

constexpr std::string_view kConfirmedInDeleteDialog =
    "Owner confirmed app deletion in the app's delete dialog";

// Deleting an app deletes its data, so every deletion needs the owner's acknowledgement,
// whatever the plan says. As above, the take spends the token.
base::Result<json> device_commit_uninstall(CommandEnv& env, const CommandArgs& args) {
  auto plan = planning::take_prepared_plan(env.state.plans, args.string("planToken"),
                                           {planning::PlanKind::Uninstall});
  if (!plan) return base::fail(std::move(plan.error()));
  if (!args.boolean("acknowledgeDataLoss")) {
    return base::fail(base::ErrorCode::AuthRequired,
                      "Confirm that app data may be deleted. Nothing was deleted.");
  }
  if (auto support =
          planning::require_write_support(env.state.account, env.state.compat, plan->udid);
      !support) {
    return base::fail(std::move(support.error()));
  }
  return writer::commit_uninstall_plan({std::move(*plan), std::string(kConfirmedInDeleteDialog)});
}

}  // namespace

void add_commit_commands(std::vector<Command>& table) {
  table.push_back({"device_commit_apply",
                   CommandMode::Task,
                   {{"planToken", ArgType::String}, {"acknowledgeExperimental", ArgType::Boolean}},
                   device_commit_apply,
                   Gate::Session});
  table.push_back({"device_commit_uninstall",
                   CommandMode::Task,
                   {{"planToken", ArgType::String}, {"acknowledgeDataLoss", ArgType::Boolean}},
                   device_commit_uninstall,
                   Gate::Session});
}

}  // namespace vt::app
