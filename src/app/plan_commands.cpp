#include "app/plan_commands.hpp"

#include "account/session.hpp"
#include "app/app_state.hpp"
#include "planning/apply_preview.hpp"
#include "planning/uninstall_preview.hpp"
#include "planning/write_gate.hpp"

namespace vt::app {

namespace {

using nlohmann::json;

// The gates every prepare command passes, in this order, before it reads a snapshot.
base::Status pass_write_gates(AppState& state, const std::string& udid) {
  if (auto session = account::require_session(state.account); !session) {
    return base::fail(std::move(session.error()));
  }
  return planning::require_write_support(state.account, state.compat, udid);
}

// A plan whose target has the baseline's fingerprint is not kept, and its token is "".
base::Result<json> prepare_apply(CommandEnv& env, const CommandArgs& args) {
  const std::string& udid = args.string(0);
  const std::string& snapshot_dir = args.string(1);
  if (auto gates = pass_write_gates(env.state, udid); !gates) {
    return base::fail(std::move(gates.error()));
  }
  auto planned = planning::plan_apply(snapshot_dir, args.value(2));
  if (!planned) return base::fail(std::move(planned.error()));
  std::string token;
  if (!planned->unchanged) {
    const json& experimental = planned->report["experimental"];
    const bool needs_acknowledgement = experimental.is_array() && !experimental.empty();
    auto stored = planning::store_prepared_plan(env.state.plans, std::move(planned->plan), udid,
                                                needs_acknowledgement);
    if (!stored) return base::fail(std::move(stored.error()));
    token = std::move(*stored);
  }
  return json{{"baselineSnapshot", snapshot_dir},
              {"planToken", std::move(token)},
              {"report", std::move(planned->report)},
              {"unchanged", planned->unchanged}};
}

// Deleting apps deletes their data, so every uninstall plan needs acknowledging.
base::Result<json> prepare_uninstall(CommandEnv& env, const CommandArgs& args) {
  const std::string& udid = args.string(0);
  if (auto gates = pass_write_gates(env.state, udid); !gates) {
    return base::fail(std::move(gates.error()));
  }
  auto plan = planning::plan_uninstall(args.string(1), args.strings(2));
  if (!plan) return base::fail(std::move(plan.error()));
  json apps = planning::uninstall_apps_json(std::get<planning::UninstallPart>(plan->part).apps);
  auto token = planning::store_prepared_plan(env.state.plans, std::move(*plan), udid, true);
  if (!token) return base::fail(std::move(token.error()));
  return json{{"apps", std::move(apps)}, {"planToken", std::move(*token)}};
}

}  // namespace

void add_plan_commands(std::vector<Command>& table) {
  table.push_back({"device_prepare_apply",
                   CommandMode::Task,
                   {{"udid", ArgType::String},
                    {"snapshotDir", ArgType::String},
                    {"arrangement", ArgType::AnyValue}},
                   prepare_apply});
  table.push_back({"device_prepare_uninstall",
                   CommandMode::Task,
                   {{"udid", ArgType::String},
                    {"snapshotDir", ArgType::String},
                    {"bundleIds", ArgType::StringArray}},
                   prepare_uninstall});
}

}  // namespace vt::app
