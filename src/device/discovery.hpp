// Which phones the usbmux service reaches, and locating the one a device command names.
// Neither takes the busy lock: discovery must answer while another task talks to a phone.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "device/usbmux.hpp"

namespace vt::device {

// Connects to the usbmux service and lists its devices, each step under its limit. A
// service not started for want of a phone (UsbmuxAnswer::kNoPhone): an empty list. The
// service unreachable: APPLE_SERVICE_UNAVAILABLE.
base::Result<std::vector<UsbmuxDevice>> discover_usbmux_devices();

// {"connectionType": "USB" | "Network" | "Unknown", "udid": ...} for each, in order.
std::vector<nlohmann::json> discovered_devices_to_json(const std::vector<UsbmuxDevice>& devices);

// The objects whose connectionType is exactly "USB", in order.
std::vector<nlohmann::json> keep_usb_devices(std::vector<nlohmann::json> devices);

// The first phone with exactly this udid on a USB connection; else DISCONNECTED.
base::Result<DeviceEndpoint> find_usb_device(std::string_view udid);

}  // namespace vt::device
