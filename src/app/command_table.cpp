/*
 * Builds the list of commands that the page can call. app_version is defined here, and each add_
 * function appends its own group to the same vector. Only the prereq commands receive the host
 * software; the overload without a host passes the native one.
 */
#include "app/command_table.hpp"

#include "app/account_commands.hpp"
#include "app/commit_commands.hpp"
#include "app/device_commands.hpp"
#include "app/plan_commands.hpp"
#include "app/prereq_commands.hpp"
#include "app/probe_commands.hpp"
#include "app/snapshot_commands.hpp"
#include "app/update_commands.hpp"

namespace vt::app {

std::string_view app_version_text() {
  return VT_VERSION;
}

std::vector<Command> command_table() {
  return command_table(native_host_software());
}

std::vector<Command> command_table(const std::shared_ptr<HostSoftware>& host) {
  std::vector<Command> table;
  // Declares no arguments and no gate, so the version is answered even before sign-in.
  table.push_back({"app_version",
                   CommandMode::Sync,
                   {},
                   [](CommandEnv&, const CommandArgs&) -> base::Result<nlohmann::json> {
                     return nlohmann::json(app_version_text());
                   }});
  add_prereq_commands(table, host);
  add_update_commands(table);
  add_account_commands(table);
  add_snapshot_commands(table);
  add_device_commands(table);
  add_probe_commands(table);
  add_plan_commands(table);
  add_commit_commands(table);
  return table;
}

}  // namespace vt::app
