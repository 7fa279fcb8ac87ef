// The device commands of the page: discovery of the phones connected by USB.
#pragma once

#include <memory>
#include <vector>

#include "app/command.hpp"
#include "app/host_software.hpp"

namespace vt::app {

// `host` tells whether a missing device service only means that no phone is there.
void add_device_commands(std::vector<Command>& table, std::shared_ptr<HostSoftware> host);

}  // namespace vt::app
