// Apple's software on a Linux desktop: the device service is usbmuxd, installed by
// the system's package manager and started by the system only while an iPhone is
// plugged in, and links open through xdg-open. The Apple Devices
// app, winget and the Microsoft Store exist only on Windows, so those commands answer
// as Windows does when the program is missing.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/host_software.hpp"
#include "platform/process.hpp"

namespace vt::app {

struct LinuxHostSetup {
  ServiceProbe service_answers;
  // Where distributions install the usbmuxd daemon.
  std::vector<std::filesystem::path> usbmuxd_programs = {"/usr/sbin/usbmuxd", "/usr/bin/usbmuxd",
                                                         "/usr/local/sbin/usbmuxd"};
  // Whether the system's usbmuxd is the service used, rather than an address given
  // explicitly, whose service need not be installed as a program.
  bool system_address = true;
  std::string search_path;  // PATH, searched for xdg-open
  platform::ProcessRunner* runner = &platform::system_process_runner();
};

std::unique_ptr<HostSoftware> make_linux_host_software(LinuxHostSetup setup);

// The first executable file of that name in an absolute folder of the PATH text;
// relative entries, which would name the current folder, are passed over.
std::optional<std::filesystem::path> find_on_path(std::string_view search_path,
                                                  std::string_view name);

}  // namespace vt::app
