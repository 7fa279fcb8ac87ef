// The device commands of the page: discovery of the phones connected by USB.
#pragma once

#include <vector>

#include "app/command.hpp"

namespace vt::app {

void add_device_commands(std::vector<Command>& table);

}  // namespace vt::app
