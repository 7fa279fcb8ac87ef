#include "app/commit_commands.hpp"

#include "app/app_state.hpp"
#include "planning/write_gate.hpp"
#include "writer/commit_apply.hpp"
#include "writer/commit_uninstall.hpp"

namespace vt::app {

namespace {

using nlohmann::json;

// The owner's acknowledgement a commit command asks of the page: the argument that gives
// it, whether every plan needs it (or only one whose report says so), and the refusal
// without it.
struct Acknowledgement {
  std::string_view arg;
  bool every_plan;
  std::string_view refusal;
};

// Both commits: the plan by its token, the acknowledgement it needs, the phone's write
// support, then `carry_out(plan, acknowledged)`. The take spends the token, so every
// refusal after it needs a new preview.
base::Result<json> commit_prepared_plan(CommandEnv& env, const CommandArgs& args,
                                        std::initializer_list<planning::PlanKind> kinds,
                                        const Acknowledgement& acknowledgement,
                                        base::Result<json> (*carry_out)(planning::PreparedPlan plan,
                                                                        bool acknowledged)) {
  auto plan = planning::take_prepared_plan(env.state.plans, args.string("planToken"), kinds);
  if (!plan) return base::fail(std::move(plan.error()));
  const bool needed = acknowledgement.every_plan || plan->needs_acknowledgement;
  if (needed && !args.boolean(acknowledgement.arg))
    return base::fail(base::ErrorCode::AuthRequired, acknowledgement.refusal);
  if (auto support =
          planning::require_write_support(env.state.account, env.state.compat, plan->udid);
      !support) {
    return base::fail(std::move(support.error()));
  }
  return carry_out(std::move(*plan), needed);
}

base::Result<json> device_commit_apply(CommandEnv& env, const CommandArgs& args) {
  return commit_prepared_plan(
      env, args, {planning::PlanKind::Arrangement, planning::PlanKind::Restore},
      {"acknowledgeExperimental", false,
       "Untested changes need your acknowledgement. Nothing was written."},
      [](planning::PreparedPlan plan, bool acknowledged) {
        return writer::commit_apply_plan(
            {std::move(plan), "Approved in the app's review dialog by the signed-in owner",
             acknowledged});
      });
}

// Deleting an app deletes its data, so every deletion needs the owner's acknowledgement.
base::Result<json> device_commit_uninstall(CommandEnv& env, const CommandArgs& args) {
  return commit_prepared_plan(
      env, args, {planning::PlanKind::Uninstall},
      {"acknowledgeDataLoss", true, "Confirm that app data may be deleted. Nothing was deleted."},
      [](planning::PreparedPlan plan, bool) {
        return writer::commit_uninstall_plan(
            {std::move(plan), "Owner confirmed app deletion in the app's delete dialog"});
      });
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
