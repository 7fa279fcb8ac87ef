#include "app/device_commands.hpp"

#include "app/app_state.hpp"
#include "device/discovery.hpp"

namespace vt::app {

namespace {

using nlohmann::json;

// Takes no busy lock, so the page can poll it while another task talks to the phone.
base::Result<json> device_discover(HostSoftware& host) {
  auto devices = device::discover_usbmux_devices();
  if (!devices && devices.error().code == base::ErrorCode::AppleServiceUnavailable &&
      host.service_absent_means_no_phone()) {
    return json::array();
  }
  if (!devices) return base::fail(std::move(devices.error()));
  json out = json::array();
  for (json& device : device::keep_usb_devices(device::discovered_devices_to_json(*devices))) {
    out.push_back(std::move(device));
  }
  return out;
}

}  // namespace

void add_device_commands(std::vector<Command>& table, std::shared_ptr<HostSoftware> host) {
  table.push_back({"device_discover",
                   CommandMode::Task,
                   {},
                   [host](CommandEnv&, const CommandArgs&) { return device_discover(*host); },
                   Gate::Session});
}

}  // namespace vt::app
