// The HostSoftware of this build. Only the Linux host is built into the application:
// the Windows logic is complete and tested (vt-host runs it over stand-in programs),
// but no Windows build wires it in.
#include "app/host_software_linux.hpp"
#include "device/usbmux.hpp"
#include "platform/env.hpp"

namespace vt::app {

ServiceProbe usbmux_service_probe() {
  return [](std::chrono::milliseconds limit) {
    // Connecting is the whole test: nothing is sent, and the socket closes at once.
    const auto address = device::usbmux_address();
    return address && device::open_usbmux(*address, base::Deadline::after(limit)).has_value();
  };
}

std::shared_ptr<HostSoftware> native_host_software() {
  return make_linux_host_software({
      .service_answers = usbmux_service_probe(),
      .system_socket = platform::env_nonempty("USBMUXD_SOCKET_ADDRESS")
                           ? std::nullopt
                           : std::optional<std::filesystem::path>(device::kSystemUsbmuxSocket),
      .search_path = platform::env_text("PATH").value_or("/usr/local/bin:/usr/bin:/bin"),
  });
}

}  // namespace vt::app
