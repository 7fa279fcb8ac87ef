// The HostSoftware of this build: Apple's software on the Windows PC, found through
// the programs at their system paths, or on the Linux desktop through usbmuxd.
#include "platform/env.hpp"
#include "platform/files.hpp"
#ifdef _WIN32
#include "app/host_software_windows.hpp"
#include "platform/windows_system.hpp"
#else
#include "app/host_software_linux.hpp"
#endif

namespace vt::app {

ServiceProbe usbmux_service_probe() {
  return [](std::chrono::milliseconds limit) {
    return device::how_usbmux_answers(base::Deadline::after(limit));
  };
}

#ifdef _WIN32
std::shared_ptr<HostSoftware> native_host_software() {
  const auto local = platform::env_text("LOCALAPPDATA");
  const std::optional<std::filesystem::path> local_app_data =
      local ? std::optional(platform::path_from_utf8(*local)) : std::nullopt;
  // Without the Windows folder or LOCALAPPDATA the paths stay relative, and a relative
  // program is never started: the commands answer as if it were missing.
  return make_windows_host_software({
      .programs = windows_programs(platform::windows_directory().value_or(std::filesystem::path()),
                                   local_app_data.value_or(std::filesystem::path())),
      .local_app_data = local_app_data,
      .service_answers = usbmux_service_probe(),
      .limits = {},
      .runner = &platform::system_process_runner(),
  });
}
#else
std::shared_ptr<HostSoftware> native_host_software() {
  return make_linux_host_software({
      .service_answers = usbmux_service_probe(),
      .system_address = !platform::env_nonempty("USBMUXD_SOCKET_ADDRESS"),
      .search_path = platform::env_text("PATH").value_or("/usr/local/bin:/usr/bin:/bin"),
  });
}
#endif

}  // namespace vt::app
