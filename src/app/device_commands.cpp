#include "app/device_commands.hpp"

#include "app/app_state.hpp"
#include "device/discovery.hpp"

namespace vt::app {

namespace {

using nlohmann::json;

// Takes no busy lock, so the page can poll it while another task talks to the phone.
base::Result<json> device_discover() {
  auto devices = device::discover_usbmux_devices();
  if (!devices) return base::fail(std::move(devices.error()));
  json out = json::array();
  for (json& device : device::keep_usb_devices(device::discovered_devices_to_json(*devices))) {
    out.push_back(std::move(device));
  }
  return out;
}

}  // namespace

void add_device_commands(std::vector<Command>& table) {
  table.push_back({"device_discover",
                   CommandMode::Task,
                   {},
                   [](CommandEnv&, const CommandArgs&) { return device_discover(); },
                   Gate::Session});
}

}  // namespace vt::app
