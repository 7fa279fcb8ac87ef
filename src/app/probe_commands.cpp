/*
 * Answers what the connected phone is, whether it may be written, and which icons belong to a
 * saved layout. device_probe and compat_notify both start with a fresh probe of the phone; the
 * first turns the result into the page's record and adds the write verdict, the second sends a
 * support request for the phone's build. device_icons works from a snapshot on disk together with
 * the udid. All three are registered as tasks behind the session gate.
 */
#include "app/probe_commands.hpp"

#include "account/compat_table.hpp"
#include "account/session.hpp"
#include "account/support_request.hpp"
#include "app/app_state.hpp"
#include "device/device_icons.hpp"
#include "device/probe.hpp"
#include "planning/write_gate.hpp"
#include "snapshot/readers.hpp"
#include "store/device_ref.hpp"

namespace vt::app {

using nlohmann::json;

namespace {

// An empty optional becomes JSON null, so the key stays in the reply and "no value" can be told
// from a missing key.
template <typename T>
json optional_json(const std::optional<T>& value) {
  return value ? json(*value) : json();
}

// The two sources are reported independently, so one failing does not hide the other. A failed
// source has only its error key: a cloud timeout gives cloudConfigError "TIMEOUT" and neither of
// the other cloud keys.
json supervision_json(const device::SupervisionEvidence& evidence) {
  json out = json::object();
  // This tests whether the reading succeeded, not what it says: a reading of false or of no value
  // still takes the first branch.
  if (const auto& chaperoned = evidence.lockdown_chaperoned) {
    out["lockdownChaperoned"] = optional_json(*chaperoned);
  } else {
    out["lockdownChaperonedError"] = chaperoned.error().code;
  }
  if (const auto& cloud = evidence.cloud_configuration) {
    out["cloudConfigIsSupervised"] = optional_json(cloud->is_supervised);
    out["cloudConfigPresent"] = cloud->present;
  } else {
    out["cloudConfigError"] = cloud.error().code;
  }
  out["supervised"] = optional_json(evidence.supervised());
  return out;
}

}  // namespace

json device_info_json(const device::DeviceInfo& info) {
  json out = {
      {"udid", info.udid},
      {"paired", info.paired()},
      {"readiness", info.readiness == device::Readiness::Ready ? "ready" : "untrusted"},
      {"productType", info.product_type},
      {"productVersion", info.product_version},
      {"buildVersion", info.build_version},
      {"deviceClass", info.device_class},
      {"deviceName", info.device_name},
      {"passwordProtected", info.password_protected},
  };
  // Without evidence the key is left out altogether, not set to null.
  if (info.supervision) out["supervision"] = supervision_json(*info.supervision);
  return out;
}

namespace {

base::Result<json> device_probe(AppState& state, const std::string& udid) {
  const auto info = device::probe_device(udid);
  if (!info) return base::fail(std::move(info.error()));
  // Decided after the probe has let go of the busy lock, so a slow table never holds it.
  const auto verdict = planning::resolve_write_support(state.account, state.compat, *info);
  json reply = device_info_json(*info);
  reply["writeSupport"] = account::write_support_text(verdict);
  return reply;
}

// The build is read from the phone itself, not taken from the request. Each step returns on
// failure, so nothing is sent unless both the probe and the row succeeded; success answers null.
base::Result<json> compat_notify(AppState& state, const std::string& udid) {
  const auto info = device::probe_device(udid);
  if (!info) return base::fail(std::move(info.error()));
  const auto row = account::support_request_row(planning::phone_build(*info));
  if (!row) return base::fail(std::move(row.error()));
  if (auto sent = account::send_support_request(state.account, *row); !sent) {
    return base::fail(std::move(sent.error()));
  }
  return json();
}

base::Result<json> device_icons(const std::string& udid, const std::string& snapshot_dir) {
  // Checked first, so a malformed udid is refused before the snapshot is loaded.
  if (auto valid = store::validate_udid(udid); !valid) return base::fail(std::move(valid.error()));
  const auto snapshot = snapshot::load_snapshot_layout(snapshot_dir);
  if (!snapshot) return base::fail(std::move(snapshot.error()));
  const auto ref = snapshot->meta.find("deviceRef");
  // A deviceRef that is absent or not a string falls back to an empty string instead of failing
  // the command; get<std::string>() would throw on another JSON type.
  const std::string device_ref =
      ref != snapshot->meta.end() && ref->is_string() ? ref->get<std::string>() : std::string();
  return device::icon_map_for_layout(udid, device_ref, snapshot->lists);
}

}  // namespace

void add_probe_commands(std::vector<Command>& table) {
  table.push_back({"device_probe",
                   CommandMode::Task,
                   {{"udid", ArgType::String}},
                   [](CommandEnv& env, const CommandArgs& args) {
                     return device_probe(env.state, args.string("udid"));
                   },
                   Gate::Session});
  table.push_back({"compat_notify",
                   CommandMode::Task,
                   {{"udid", ArgType::String}},
                   [](CommandEnv& env, const CommandArgs& args) {
                     return compat_notify(env.state, args.string("udid"));
                   },
                   Gate::Session});
  table.push_back({"device_icons",
                   CommandMode::Task,
                   {{"udid", ArgType::String}, {"snapshotDir", ArgType::String}},
                   [](CommandEnv&, const CommandArgs& args) {
                     return device_icons(args.string("udid"), args.string("snapshotDir"));
                   },
                   Gate::Session});
}

}  // namespace vt::app
