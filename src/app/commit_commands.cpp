#include "app/commit_commands.hpp"

#include "app/app_state.hpp"
#include "planning/write_gate.hpp"
#include "writer/commit_apply.hpp"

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

}  // namespace

void add_commit_commands(std::vector<Command>& table) {
  table.push_back({"device_commit_apply",
                   CommandMode::Task,
                   {{"planToken", ArgType::String}, {"acknowledgeExperimental", ArgType::Boolean}},
                   device_commit_apply,
                   Gate::Session});
}

}  // namespace vt::app
