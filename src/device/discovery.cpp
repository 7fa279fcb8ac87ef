/*
 * Asks the usbmux service which devices it sees, then either describes them as JSON or picks one
 * and builds the DeviceEndpoint for talking to it. Both discover_usbmux_devices and
 * find_usb_device resolve the service address first and then go through list_devices_at, which
 * opens a new connection for each call. The endpoints share one TLS context cache that lasts as
 * long as the process.
 */
#include "device/discovery.hpp"

#include "device/pair_record.hpp"
#include "device/time_limits.hpp"

namespace vt::device {
namespace {

// The service by the name it has on this system.
#ifdef _WIN32
constexpr std::string_view kServiceUnreachable =
    "Cannot reach Apple Mobile Device Service (usbmux)";
#else
constexpr std::string_view kServiceUnreachable = "Cannot reach usbmuxd, the iPhone service";
#endif

base::AppError service_unavailable() {
  return base::make_error(base::ErrorCode::AppleServiceUnavailable, kServiceUnreachable);
}

std::string_view connection_name(ConnectionKind kind) {
  switch (kind) {
    case ConnectionKind::kUsb:
      return "USB";
    case ConnectionKind::kNetwork:
      return "Network";
    case ConnectionKind::kUnknown:
      return "Unknown";
  }
  // Reached only with a value outside the enumerators. Leaving `default` out of the switch lets a
  // compiler warn when a new kind has no case.
  return "Unknown";
}

// Connecting and listing each start their own deadline, so a call may take up to the sum of both
// limits.
base::Result<std::vector<UsbmuxDevice>> list_devices_at(const UsbmuxAddress& address) {
  auto socket = open_usbmux(address, base::Deadline::after(time_limits().usbmux_connect));
  if (!socket) {
    if (failed_connect_answer(address, socket.error()) == UsbmuxAnswer::kNoPhone)
      return std::vector<UsbmuxDevice>{};
    return base::fail(service_unavailable());
  }
  return to_app_result(list_devices(*socket, base::Deadline::after(time_limits().list_devices)));
}

// One cache for every command: a phone's pair record seldom changes, and decoding its
// certificates and key costs more than a handshake.
std::shared_ptr<TlsContextCache> shared_tls_contexts() {
  // Built on the first call, and safely so when threads race for it. Each endpoint holds its own
  // shared_ptr copy.
  static const auto contexts = std::make_shared<TlsContextCache>();
  return contexts;
}

}  // namespace

base::Result<std::vector<UsbmuxDevice>> discover_usbmux_devices() {
  const auto address = usbmux_address();
  if (!address) return base::fail(service_unavailable());
  return list_devices_at(*address);
}

std::vector<nlohmann::json> discovered_devices_to_json(const std::vector<UsbmuxDevice>& devices) {
  std::vector<nlohmann::json> out;
  out.reserve(devices.size());
  for (const UsbmuxDevice& device : devices) {
    out.push_back({{"udid", device.udid}, {"connectionType", connection_name(device.connection)}});
  }
  return out;
}

std::vector<nlohmann::json> keep_usb_devices(std::vector<nlohmann::json> devices) {
  // The order of the tests matters: get_ref throws on a value that is not a string, so the missing
  // and non-string cases must be ruled out before it.
  std::erase_if(devices, [](const nlohmann::json& device) {
    const auto type = device.find("connectionType");
    return type == device.end() || !type->is_string() ||
           type->get_ref<const std::string&>() != "USB";
  });
  return devices;
}

base::Result<DeviceEndpoint> find_usb_device(std::string_view udid) {
  const auto address = usbmux_address();
  if (!address) return base::fail(service_unavailable());
  auto devices = list_devices_at(*address);
  if (!devices) return base::fail(std::move(devices.error()));
  for (const UsbmuxDevice& device : *devices) {
    // A match on another connection kind does not end the search, so a Network entry listed first
    // cannot hide the same phone's USB entry.
    if (device.udid != udid || device.connection != ConnectionKind::kUsb) continue;
    return DeviceEndpoint{.address = *address,
                          .tag = device.device_id,
                          .udid = device.udid,
                          .device_id = device.device_id,
                          .label = std::string(kClientLabel),
                          .tls_contexts = shared_tls_contexts()};
  }
  return base::fail(base::ErrorCode::Disconnected, "No matching iPhone is connected by USB");
}

}  // namespace vt::device
