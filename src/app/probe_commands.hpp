// The commands that probe the phone and say whether it may be written, the request to
// be told when it may, and the icons of a saved layout.
#pragma once

#include <vector>

#include "app/command.hpp"

namespace vt::app {

void add_probe_commands(std::vector<Command>& table);

}  // namespace vt::app
