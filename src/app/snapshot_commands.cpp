/*
 * Registers the commands that capture a phone's layout, list a device's snapshots and list the
 * apps of one snapshot. Only the first takes a udid and captures; the other two look up what is
 * already saved. Each handler passes on the snapshot code's error or moves its result into the
 * answer.
 */
#include "app/snapshot_commands.hpp"

#include "app/app_state.hpp"
#include "snapshot/capture.hpp"
#include "snapshot/listing.hpp"
#include "snapshot/snapshot_apps.hpp"
#include "store/device_ref.hpp"

namespace vt::app {

namespace {

using nlohmann::json;

base::Result<Answer> read_layout(CommandEnv&, const CommandArgs& args) {
  const std::string& udid = args.string("udid");
  // The udid is checked before the capture starts, so a malformed one never gets that far.
  if (auto valid = store::validate_udid(udid); !valid) return base::fail(std::move(valid.error()));
  auto captured = snapshot::capture_snapshot_locked(udid, "read");
  if (!captured) return base::fail(std::move(captured.error()));
  // The capture already carries the finished reply, which is moved out because captured is not
  // used again.
  return Answer(std::move(captured->reply));
}

base::Result<json> snapshots(CommandEnv&, const CommandArgs& args) {
  auto listed = snapshot::list_snapshots(args.string("deviceRef"));
  if (!listed) return base::fail(std::move(listed.error()));
  return json(std::move(*listed));
}

base::Result<Answer> apps(CommandEnv&, const CommandArgs& args) {
  auto listed = snapshot::list_snapshot_apps(args.string("snapshotDir"));
  if (!listed) return base::fail(std::move(listed.error()));
  return Answer(std::move(*listed));
}

}  // namespace

void add_snapshot_commands(std::vector<Command>& table) {
  table.push_back({"device_read_layout",
                   CommandMode::Task,
                   {{"udid", ArgType::String}},
                   read_layout,
                   Gate::Session});
  table.push_back({"device_snapshots",
                   CommandMode::Task,
                   {{"deviceRef", ArgType::String}},
                   snapshots,
                   Gate::Session});
  table.push_back(
      {"device_apps", CommandMode::Task, {{"snapshotDir", ArgType::String}}, apps, Gate::Session});
}

}  // namespace vt::app
