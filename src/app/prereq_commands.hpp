// The commands around Apple's software on the computer and the site pages:
// apple_software_status, open_apple_devices, install_apple_devices (with its
// "apple-install-progress" events), open_apple_devices_store and open_site_page.
#pragma once

#include <memory>
#include <vector>

#include "app/command.hpp"
#include "app/host_software.hpp"

namespace vt::app {

void add_prereq_commands(std::vector<Command>& table, std::shared_ptr<HostSoftware> host);

}  // namespace vt::app
